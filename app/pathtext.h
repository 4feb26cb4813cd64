#pragma once
// Paths between the core (bytes, as the file system keeps them) and the windows (QString).
//
// Qt 6 decodes file names as UTF-8 whatever the locale, and a byte that is not part of valid
// UTF-8 becomes U+FFFD, so QFile::decodeName and QFile::encodeName do not give such a name back.
// Here each of those bytes becomes a lone low surrogate U+DC80..U+DCFF (as Python's
// "surrogateescape" does) and turns back into the same byte: every byte string survives the
// round trip, and a name that is valid UTF-8 is exactly what QFile::decodeName gives.
// Interface texts are not paths: they stay UTF-8 (Q() in widgets.h).

#include <QString>
#include <string>
#include <string_view>

namespace gw {

// A path's bytes as text for the windows.
QString PathText(std::string_view bytes);
// The bytes of a path the windows hold. A name that Qt's own dialogs decoded with U+FFFD in
// place of bytes it could not decode, and that does not exist as written, is looked up: each
// missing part is matched against its folder's entries decoded the same way, and when exactly
// one entry matches its bytes are taken.
std::string PathBytes(const QString& text);

}  // namespace gw
