// File names whose bytes are not valid UTF-8 through the windows: opened, listed and exported
// with their bytes kept as they are.

#include <dirent.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>
#include <filesystem>
#include <random>

#include "app/frmicon.h"
#include "app/pathtext.h"
#include "app/widgets.h"
#include "base/fileio.h"
#include "export/gui/frmexport.h"
#include "support/fakedialogs.h"
#include "support/icobuilder.h"
#include "support/language_file.h"
#include "support/pebuilder.h"

using namespace gw;

namespace {

const QByteArray kLanguage =
    "[Messages]\nMS_Ready_2=%1 entries\nMS_Confirm=Sure?\nMS_ConfirmMsg=Export %1 to%3%2\n";

// "pic\xE9.png" and the like: Latin-1 bytes, not UTF-8.
const std::string kPicture = "pic\xE9.png";

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct Fixture {
    QTemporaryDir program, files;
    FakeDialogs dialogs;
    std::unique_ptr<FrmIcon> window;
    std::string base, out;

    Fixture() {
        test::WriteLanguageFile(program.path(), kLanguage);
        window = std::make_unique<FrmIcon>(FrmIconOptions(program.path().toStdString(), &dialogs));
        window->show();
        // A folder of its own with a name that is not UTF-8 either, and an output folder.
        base = files.path().toStdString() + "/in\xFF\xFE";
        out = files.path().toStdString() + "/out\xE9\x80";
        ::mkdir(base.c_str(), 0700);
        ::mkdir(out.c_str(), 0700);
        pefix::WriteBytes(base + "/" + kPicture,
                          test::BuildPng(4, 4, std::vector<std::uint32_t>(16, 0xFF102030u)));
        // The user picks PNG at 8 x 8 into the output folder and confirms.
        dialogs.answerDialog = [this](QDialog& dialog) {
            auto& d = static_cast<FrmExport&>(dialog);
            d.RzComboBox1->setCurrentIndex(2);
            d.RzSpinEdit1->SetValue(8);
            d.RzSpinEdit2->SetValue(8);
            d.RzButtonEdit1->setText(PathText(out));
            d.RzButton1Click();
        };
    }
    // QTemporaryDir cannot remove names it cannot decode.
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
        std::filesystem::remove_all(out, ec);
    }
};

}  // namespace

class PathNamesTest : public QObject {
    Q_OBJECT
  private slots:
    void undecodableBytesSurviveEveryLocale_data();
    void undecodableBytesSurviveEveryLocale();
    void everyByteStringSurvivesTheWindows();
    void validNamesAreWhatQtMakesOfThem();
    void openedPictureIsExportedUnderItsOwnBytes();
    void namesAsQtsDialogsDecodeThemAreFound();
    void openFolderListsTheBytesAsTheyAre();
    void storedOutputFolderKeepsItsBytes();
};

// What this system's Qt does with a byte like 0xE9 under each locale: Qt 6 decodes file names
// as UTF-8 whatever the locale, and the byte becomes U+FFFD, so the windows cannot rely on
// QFile::decodeName alone. Should a Qt keep the bytes, PathText is exactly its decoding.
void PathNamesTest::undecodableBytesSurviveEveryLocale_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::newRow("C") << QByteArray("C");
    QTest::newRow("POSIX") << QByteArray("POSIX");
    QTest::newRow("C.UTF-8") << QByteArray("C.UTF-8");
}

void PathNamesTest::undecodableBytesSurviveEveryLocale() {
    QFETCH(QByteArray, locale);
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, locale.constData());
    const QByteArray bytes(kPicture.data(), static_cast<qsizetype>(kPicture.size()));
    const bool qtKeepsThem = QFile::encodeName(QFile::decodeName(bytes)) == bytes;
    const QString text = PathText(kPicture);
    const std::string back = PathBytes(text);
    std::setlocale(LC_ALL, saved.c_str());
    if (qtKeepsThem) QCOMPARE(text, QFile::decodeName(bytes));
    QCOMPARE(back, kPicture);
    QVERIFY(text.startsWith("pic") && text.endsWith(".png"));
}

void PathNamesTest::everyByteStringSurvivesTheWindows() {
    std::vector<std::string> cases = {"",
                                      "/",
                                      "plain/ascii.png",
                                      "caf\xC3\xA9.png",
                                      "\xE9",
                                      "\xC3",
                                      "\xC3(",
                                      "\xED\xA0\x80",
                                      "\xF0\x90\x80\x80\xE9",
                                      "\xF0\x90\x82\x80",
                                      "\xF4\x90\x80\x80",
                                      "\xC0\xAF",
                                      "\xE0\x80\xAF",
                                      "\xEF\xBF\xBD",
                                      "a\xFF\xFE/b\x80"};
    for (int b = 0x80; b <= 0xFF; ++b) cases.push_back(std::string("x") + char(b) + "y");
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) {
        std::string s(random() % 12, '\0');
        for (char& c : s) c = static_cast<char>(random() % 255 + 1);
        cases.push_back(s);
    }
    for (const std::string& s : cases) {
        const QString text = PathText(s);
        QCOMPARE(PathBytes(text), s);
        // Only undecodable bytes are escaped: a name that is UTF-8 is Qt's own text.
        const QByteArray bytes(s.data(), static_cast<qsizetype>(s.size()));
        if (QString::fromUtf8(bytes).toUtf8() == bytes) QCOMPARE(text, QFile::decodeName(bytes));
    }
}

void PathNamesTest::validNamesAreWhatQtMakesOfThem() {
    const QString name = QString::fromUtf8("/tmp/caf\xC3\xA9 \xF0\x9F\x98\x80/\xE4\xB8\xAD.png");
    QCOMPARE(PathText(QFile::encodeName(name).toStdString()), name);
    QCOMPARE(PathBytes(name), QFile::encodeName(name).toStdString());
}

void PathNamesTest::openedPictureIsExportedUnderItsOwnBytes() {
    Fixture f;
    f.dialogs.filesToOpen = {PathText(f.base + "/" + kPicture)};
    f.window->BtnOpenFiles->click();
    QVERIFY(f.dialogs.errors.isEmpty());
    QCOMPARE(f.window->Entries().Count(), 1);
    QCOMPARE(f.window->Entries().Entry(0).SourcePath, f.base + "/" + kPicture);
    f.window->PM_ExportAllClick();
    QVERIFY(f.dialogs.errors.isEmpty());
    QCOMPARE(f.dialogs.questions.value(0), "Sure?|Export 1 to\r\n" + PathText(f.out));
    const std::vector<std::string> written = Names(f.out);
    QCOMPARE(written.size(), std::size_t{1});
    QCOMPARE(written[0].substr(0, 4), std::string("pic\xE9"));
    QCOMPARE(written[0].substr(written[0].size() - 4), std::string(".png"));
    const auto bytes = ReadFileBytes(f.out + "/" + written[0]);
    QVERIFY(bytes && bytes.value().size() > 8);
}

// A real file dialog hands back Qt's decoding, with U+FFFD for the byte; the window finds the
// one file it stands for.
void PathNamesTest::namesAsQtsDialogsDecodeThemAreFound() {
    Fixture f;
    const std::string path = f.base + "/" + kPicture;
    const QString lossy = QFile::decodeName(QByteArray::fromStdString(path));
    QVERIFY(lossy.contains(QChar(0xFFFD)));
    QCOMPARE(PathBytes(lossy), path);
    f.dialogs.filesToOpen = {lossy};
    f.window->BtnOpenFiles->click();
    QCOMPARE(f.window->Entries().Count(), 1);
    QCOMPARE(f.window->Entries().Entry(0).SourcePath, path);
    // Two names that decode alike cannot be told apart: the path is left as given.
    pefix::WriteBytes(f.base + "/pic\xE8.png", {1, 2, 3});
    QCOMPARE(PathBytes(lossy), QFile::encodeName(lossy).toStdString());
}

void PathNamesTest::openFolderListsTheBytesAsTheyAre() {
    Fixture f;
    f.dialogs.folderToChoose = PathText(f.base);
    f.window->BtnOpenFolder->click();
    QCOMPARE(f.window->Entries().Count(), 1);
    QCOMPARE(f.window->Entries().Entry(0).SourcePath, f.base + "/" + kPicture);
    // The next "Open folder" starts in the same folder.
    f.dialogs.folderToChoose.clear();
    f.window->BtnOpenFolder->click();
    QCOMPARE(PathBytes(f.dialogs.lastFolderInitial), f.base + "/");
}

void PathNamesTest::storedOutputFolderKeepsItsBytes() {
    Fixture f;
    QFile options(f.program.path() + "/Options.ini");
    QVERIFY(options.open(QIODevice::WriteOnly));
    options.write(QByteArray("[EXPORT]\nSavePath=") + QByteArray::fromStdString(f.out) + "\n");
    options.close();
    f.dialogs.filesToOpen = {PathText(f.base + "/" + kPicture)};
    f.window->BtnOpenFiles->click();
    QString shown;
    f.dialogs.answerDialog = [&](QDialog& dialog) {
        auto& d = static_cast<FrmExport&>(dialog);
        shown = d.RzButtonEdit1->text();
        d.RzComboBox1->setCurrentIndex(2);
        d.RzButton1Click();  // PNG into the stored folder as it is
    };
    f.window->PM_ExportAllClick();
    QVERIFY(f.dialogs.informations.isEmpty());  // the folder was found
    QCOMPARE(PathBytes(shown), f.out);
    QCOMPARE(Names(f.out).size(), std::size_t{1});
}

QTEST_MAIN(PathNamesTest)
#include "pathnames_test.moc"
