/*
 * Converts file path bytes to display text and back without losing bytes the locale cannot decode.
 * PathText escapes each byte that starts no valid UTF-8 sequence as a character from U+DC80 to
 * U+DCFF. PathBytes turns those escapes back into the same bytes. When text reaches PathBytes
 * after a lossy decode that left U+FFFD, the path is rebuilt part by part from matching directory
 * entries.
 */
#include "app/pathtext.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QFile>

namespace gw {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // byte b (0x80..0xFF) is U+DC00 + b

// The length of the valid UTF-8 sequence at `at`, or 0 when the byte there does not start one.
std::size_t ValidSequence(std::string_view s, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(at);
    // Bytes C0, C1 and F5 upwards never lead a sequence. E0 and F0 limit the second byte to rule
    // out overlong forms, ED rules out surrogates, and F4 rules out values past U+10FFFF. For
    // example, C3 A9 gives 2, C0 80 gives 0, and E2 82 cut off at the end gives 0.
    if (b0 < 0x80) return 1;
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        n = 2;
    else if (b0 == 0xE0)
        n = 3, lo = 0xA0;
    else if (b0 == 0xED)
        n = 3, hi = 0x9F;  // no surrogates
    else if (b0 >= 0xE1 && b0 <= 0xEF)
        n = 3;
    else if (b0 == 0xF0)
        n = 4, lo = 0x90;
    else if (b0 >= 0xF1 && b0 <= 0xF3)
        n = 4;
    else if (b0 == 0xF4)
        n = 4, hi = 0x8F;
    else
        return 0;
    if (at + n > s.size()) return 0;
    if (byte(at + 1) < lo || byte(at + 1) > hi) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return n;
}

// A text's bytes: runs of ordinary characters through QFile::encodeName, escapes back to bytes.
std::string EncodeEscaped(const QString& text) {
    std::string out;
    QString run;
    const auto flush = [&] {
        if (run.isEmpty()) return;
        const QByteArray bytes = QFile::encodeName(run);
        out.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        run.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A real surrogate pair is checked first, because its low half can fall in the escape
        // range.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            run += c;
            run += text[++i];
        } else if (c.unicode() >= kEscapeBase + 0x80 && c.unicode() <= kEscapeBase + 0xFF) {
            flush();
            out += static_cast<char>(c.unicode() - kEscapeBase);
        } else {
            run += c;
        }
    }
    flush();
    return out;
}

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat, so a dangling symbolic link counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

// The entries of a folder whose names decode (lossily, as Qt's dialogs do) to `name`.
std::string UniqueLossyMatch(const std::string& folder, const QString& name) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return {};
    std::string found;
    int matches = 0;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray bytes(e->d_name);
        // Every match is counted, and the first one is kept.
        if (QFile::decodeName(bytes) == name && ++matches == 1) found = e->d_name;
    }
    ::closedir(dir);
    // No match or several matches give an empty result, so an ambiguous name is never guessed.
    return matches == 1 ? found : std::string();
}

// Undoes the loss of Qt's decoding part by part: "/a/b\uFFFD/c" becomes the existing path whose
// parts decode to those.
std::string Recover(const std::string& lossyBytes, const QString& text) {
    const QStringList parts = text.split('/');
    std::string out;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '/';
        const std::string direct = EncodeEscaped(parts[i]);
        // Parts without U+FFFD, or whose bytes already exist, are used as they are.
        if (!parts[i].contains(QChar(0xFFFD)) || Exists(out + direct)) {
            out += direct;
            continue;
        }
        const std::string match = UniqueLossyMatch(out.empty() ? std::string("/") : out, parts[i]);
        // A single part that cannot be matched makes the whole input bytes come back unchanged.
        if (match.empty()) return lossyBytes;
        out += match;
    }
    return out;
}

}  // namespace

QString PathText(std::string_view bytes) {
    const QByteArray whole(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QString text = QFile::decodeName(whole);
    // Text that encodes back to the same bytes needs no escapes.
    if (QFile::encodeName(text) == whole) return text;
    text.clear();
    std::size_t runStart = 0;
    const auto flush = [&](std::size_t end) {
        if (end > runStart)
            text += QFile::decodeName(
                QByteArray(bytes.data() + runStart, static_cast<qsizetype>(end - runStart)));
    };
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n = ValidSequence(bytes, at);
        if (n > 0) {
            at += n;
            continue;
        }
        flush(at);
        // For example, byte FF becomes U+DCFF, and the valid bytes around it are decoded as runs.
        text += QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[at])));
        runStart = ++at;
    }
    flush(bytes.size());
    return text;
}

std::string PathBytes(const QString& text) {
    const std::string bytes = EncodeEscaped(text);
    // Without U+FFFD, or when the encoded path exists, the bytes are final.
    if (!text.contains(QChar(0xFFFD)) || Exists(bytes)) return bytes;
    return Recover(bytes, text);
}

}  // namespace gw
