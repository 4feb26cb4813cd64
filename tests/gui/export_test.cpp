// Export from the main window: gathering, the dialog, the confirmation and the files written.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "app/frmicon.h"
#include "app/widgets.h"
#include "export/gui/frmexport.h"
#include "support/fakedialogs.h"
#include "support/language_file.h"
#include "support/pebuilder.h"

using namespace gw;

namespace {

// Language text written into the program folder: each %1 takes the entry count, and in
// MS_ConfirmMsg %3 takes the line break and %2 the folder, as the expected question "Export 4
// to\r\n<folder>" shows.
const QByteArray kLanguage =
    "[Messages]\nMS_Export_1=All %1\nMS_Export_2=Selected %1\nMS_Confirm=Sure?\n"
    "MS_ConfirmMsg=Export %1 to%3%2\nMS_Processing=busy\nMS_Ready_2=%1 entries\n";

// Every test builds its own main window over new temporary folders, so no exported file or stored
// option carries from one test into the next.
struct Fixture {
    // program holds the language file and Options.ini, files holds the libraries that are opened,
    // and out is the export target that Written lists.
    QTemporaryDir program, files, out;
    FakeDialogs dialogs;
    std::unique_ptr<FrmIcon> window;
    // Filled in by answerDialog with the dialog's title label, so a test can tell whether "export
    // all" or "export selected" opened it.
    QString seenTitle;

    Fixture() {
        test::WriteLanguageFile(program.path(), kLanguage);
        FrmIconOptions options(program.path().toStdString(), &dialogs);
        window = std::make_unique<FrmIcon>(options);
        window->show();
        // Two libraries with two icon groups each give four entries: a red 32×32 icon as group 1
        // and a green 48×48 icon as group 2 in each file.
        for (const char* name : {"a.dll", "b.dll"}) {
            pefix::ResourceBuilder res;
            res.AddIconGroup(1, {pefix::MakeDibIcon(32, 32, 32, pefix::Rgba{200, 10, 10, 255})});
            res.AddIconGroup(2, {pefix::MakeDibIcon(48, 48, 32, pefix::Rgba{10, 200, 10, 255})});
            pefix::WriteBytes((files.path() + "/" + name).toStdString(), res.BuildPe());
        }
        dialogs.filesToOpen = {files.path() + "/a.dll", files.path() + "/b.dll"};
        window->BtnOpenFiles->click();
        // The user picks ICO at 16 and 32 into the output folder and confirms.
        dialogs.answerDialog = [this](QDialog& dialog) {
            auto& d = static_cast<FrmExport&>(dialog);
            seenTitle = d.Label7->text();
            d.RzComboBox1->setCurrentIndex(0);
            d.RzCheckList1->item(0)->setCheckState(Qt::Checked);
            d.RzCheckList1->item(2)->setCheckState(Qt::Checked);
            d.RzButtonEdit1->setText(out.path());
            d.RzButton1Click();
        };
    }
    // Only files, sorted by name, so the comparisons against fixed lists do not depend on
    // directory order.
    QStringList Written() const { return QDir(out.path()).entryList(QDir::Files, QDir::Name); }
};

}  // namespace

class ExportTest : public QObject {
    Q_OBJECT
  private slots:
    void exportAllWritesOneIconFilePerEntry();
    void exportSelectedFollowsTheSelection();
    void answeringNoWritesNothing();
    void nothingToExportDoesNothing();
    void pauseAfterThePanelIsAPlainWait();
};

void ExportTest::exportAllWritesOneIconFilePerEntry() {
    Fixture f;
    // 2 files × 2 icon groups = 4 entries.
    QCOMPARE(f.window->Entries().Count(), 4);
    f.window->PM_ExportAllClick();
    QCOMPARE(f.seenTitle, QString("All 4"));
    // Each recorded question is its title and text joined by "|".
    QCOMPARE(f.dialogs.questions.value(0), "Sure?|Export 4 to\r\n" + f.out.path());
    // Each name is the library's base name plus the icon group number padded to five digits.
    QCOMPARE(f.Written(),
             (QStringList{"a_00001.ico", "a_00002.ico", "b_00001.ico", "b_00002.ico"}));
    QVERIFY(!f.window->BusyVisible());
    // One part for each of the 4 entries written.
    QCOMPARE(f.window->RzProgressBar1->PartsComplete(), 4);
    QCOMPARE(f.window->StatusText(), QString("4 entries"));  // export leaves the status line alone
    QVERIFY(f.dialogs.errors.isEmpty());
    // Again into the same folder: new names, nothing overwritten.
    f.window->PM_ExportAllClick();
    // The second run finds the old names taken and adds "_1", so 4 new files sit beside the 4 from
    // the first run.
    QCOMPARE(f.Written().size(), 8);
    QVERIFY(f.Written().contains("a_00001_1.ico"));
}

void ExportTest::exportSelectedFollowsTheSelection() {
    Fixture f;
    // SelectOnly(3) followed by ToggleSelection(0) leaves entries 0 and 3 selected: a's group 1
    // and b's group 2, which are the two files expected.
    f.window->Entries().SelectOnly(3);
    f.window->Entries().ToggleSelection(0);
    f.window->PM_ExportSelClick();
    QCOMPARE(f.seenTitle, QString("Selected 2"));
    QCOMPARE(f.Written(), (QStringList{"a_00001.ico", "b_00002.ico"}));
}

void ExportTest::answeringNoWritesNothing() {
    Fixture f;
    // The confirmation question is answered No.
    f.dialogs.answerYes = false;
    f.window->PM_ExportAllClick();
    QCOMPARE(f.dialogs.questions.size(), 1);
    QVERIFY(f.Written().isEmpty());
    // The dialog's choice was stored all the same.
    QFile options(f.program.path() + "/Options.ini");
    QVERIFY(options.open(QIODevice::ReadOnly));
    // Size holds one character per size row, '1' for checked: rows 0 and 2 give "101", and six
    // zeros fill out the nine rows.
    QVERIFY(options.readAll().contains("Size=101000000"));
}

void ExportTest::nothingToExportDoesNothing() {
    Fixture f;
    // With nothing selected, "export selected" opens no dialog; after everything is removed,
    // "export all" opens none either.
    f.window->Entries().ClearSelection();
    f.window->PM_ExportSelClick();
    QCOMPARE(f.dialogs.dialogsShown, 0);
    f.window->PM_RemoveAllClick();
    f.window->PM_ExportAllClick();
    QCOMPARE(f.dialogs.dialogsShown, 0);
    QVERIFY(f.Written().isEmpty());
}

void ExportTest::pauseAfterThePanelIsAPlainWait() {
    Fixture f;
    // A timer due while the pause runs fires only after it: nothing is handled meanwhile.
    QElapsedTimer clock;
    qint64 firedAt = -1;
    // The fixture's answer is kept so the dialog is still filled in and accepted before the timer
    // starts.
    const auto answer = f.dialogs.answerDialog;
    f.dialogs.answerDialog = [&](QDialog& dialog) {
        answer(dialog);
        clock.start();
        // Due 50 ms after OK; had events been handled during the export's pause, it would have
        // fired at about that point.
        QTimer::singleShot(50, [&] { firedAt = clock.elapsed(); });
    };
    f.window->PM_ExportAllClick();
    QCOMPARE(f.Written().size(), 4);
    // At least 500 ms passed before the timer could run, so it was held back until the pause was
    // over.
    QVERIFY(firedAt >= 500);
}

QTEST_MAIN(ExportTest)
#include "export_test.moc"
