/*
 * Builds and runs the main frameless window: a skinned header with a drag strip and command
 * buttons, a thumbnail grid over the catalogue, a status line and a busy overlay. The constructor
 * creates the widgets, then FormCreate reads the language setting, applies the language file
 * through the name-to-setter table from BuildComponentTable and paints the skin. Opening files or
 * a folder feeds paths through OpenAhead into the catalogue, whose change listener repaints the
 * grid. Exporting gathers entries, asks for options and confirmation, and drives the busy panel
 * through an ExportProgress adapter. FormClose, reached from a close event or application quit,
 * writes the language setting once.
 */
#include "app/frmicon.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QToolTip>

#include "app/dialogs.h"
#include "app/pathtext.h"
#include "app/shadow.h"
#include "app/skin.h"
#include "app/widgets.h"
#include "app/windowsystem.h"
#include "base/appfolder.h"
#include "base/paths.h"
#include "catalogue/gui/thumbgrid.h"
#include "catalogue/openahead.h"
#include "catalogue/opening.h"
#include "export/gui/showexport.h"
#include "i18n/language.h"

namespace gw {
namespace {

// The dialog filter is stored as "description|patterns" pairs and converted to Qt's form by
// QtFilter when the chooser opens. The language file can replace it through OpenDialog1's Filter
// property.
const char* kOpenFilter =
    "Support file (*.exe;*.dll;*.ocx;*.cpl;*.icl;*.ico;*.tif;*.gif;*.jpg;*.pcx;*.bmp;*.cur;*.png;"
    "*.wmf;*.emf;*.tga;*.pxm;*.wbmp;*.jp2;*.j2k;*.dcx;*.crw;*.psd)|"
    "*.exe;*.dll;*.ocx;*.cpl;*.icl;*.ico;*.tif;*.gif;*.jpg;*.pcx;*.bmp;*.cur;*.png;*.wmf;*.emf;"
    "*.tga;*.pxm;*.wbmp;*.jp2;*.j2k;*.dcx;*.crw;*.psd|"
    "Exe file (*.exe)|*.exe|Dll file (*.dll)|*.dll|OCX file (*.ocx)|*.ocx|CPL file (*.cpl)|*.cpl|"
    "ICL file (*.icl)|*.icl|"
    "Image file (*.ico;*.tif;*.gif;*.jpg;*.pcx;*.bmp;*.cur;*.png;*.wmf;*.emf;*.tga;*.pxm;*.wbmp;"
    "*.jp2;*.j2k;*.dcx;*.crw;*.psd)|"
    "*.ico;*.tif;*.gif;*.jpg;*.pcx;*.bmp;*.cur;*.png;*.wmf;*.emf;*.tga;*.pxm;*.wbmp;*.jp2;*.j2k;"
    "*.dcx;*.crw;*.psd|"
    "Any file (*.*)|*.*";

// Sets white 11-pixel Tahoma text, for labels placed over the skin background.
void WhiteText(QWidget* w) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    w->setPalette(pal);
    w->setFont(TahomaPixels(11));
}

// Adds an integer Color property that recolours one palette role. Auto-fill is switched on because
// a child widget's Window colour is not painted without it.
void AddColor(Component& c, QWidget* w, QPalette::ColorRole role) {
    c.Properties.push_back({"Color",
                            PropertyKind::Integer,
                            [w, role](int v) {
                                QPalette pal = w->palette();
                                pal.setColor(role, WinColor(v));
                                w->setPalette(pal);
                                w->setAutoFillBackground(true);
                            },
                            {},
                            {}});
}

// Registers a label with its geometry and a Caption setter, and returns the entry so callers can
// add more properties.
Component& AddLabel(ComponentTable& t, const char* name, AutoLabel* label) {
    Component& c = t.Add(name);
    AddGeometry(c, label);
    c.Properties.push_back({"Caption",
                            PropertyKind::String,
                            {},
                            [label](const std::string& v) { label->SetCaption(Q(v)); },
                            {}});
    return c;
}

// Menu actions take only a Caption from the language file.
void AddAction(ComponentTable& t, const char* name, QAction* action) {
    t.Add(name).Properties.push_back({"Caption",
                                      PropertyKind::String,
                                      {},
                                      [action](const std::string& v) { action->setText(Q(v)); },
                                      {}});
}

}  // namespace

FrmIcon::FrmIcon(FrmIconOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), options_(std::move(options)) {
    // Dialogs from the options are used without taking ownership; otherwise the window owns a
    // QtDialogService. Either way dialogs_ is set.
    if (options_.Dialogs) {
        dialogs_ = options_.Dialogs;
    } else {
        ownDialogs_ = std::make_unique<QtDialogService>();
        dialogs_ = ownDialogs_.get();
    }
    setObjectName(QStringLiteral("FrmIcon"));
    setFixedSize(742, 516);
    setFont(TahomaPixels(11));
    // The built-in filter is only the default; ApplyLanguage may overwrite it.
    OpenDialog1.Filter = kOpenFilter;
    // The widgets must exist before FormCreate, which paints them and sets their captions.
    CreateComponents();
    // Application quit can come without a close event, so FormClose is hooked here too. Its
    // closed_ guard keeps the setting from being written twice.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { FormClose(); });
    FormCreate();
}

FrmIcon::~FrmIcon() = default;

void FrmIcon::CreateComponents() {
    ImageBk = new QLabel(this);
    ImageBk->setGeometry(0, 0, 742, 516);
    Image1 = new QLabel(this);
    Image1->setGeometry(20, 29, 92, 83);
    // Image1 only holds the skin source picture. It stays hidden, and FormCreate paints from it
    // into ImageBk.
    Image1->setPixmap(QPixmap::fromImage(MainSkinPicture()));
    Image1->hide();
    LabelMove = new QLabel(this);
    LabelMove->setGeometry(0, 0, 742, 113);
    LabelMove->setAttribute(Qt::WA_TranslucentBackground);
    // The drag strip has two event filters. Qt consults the last one installed first, so drag_
    // sees each event before this window's eventFilter does.
    LabelMove->installEventFilter(this);
    drag_ = new WindowDrag(LabelMove, this);
    LabelMove->installEventFilter(drag_);

    // Header buttons have no caption and get three pictures from one glyph: the base face, a 30%
    // lighter face and gray.
    auto sysButton = [this](int x, int w, const QString& hint, const QString& glyph) {
        auto* b = new BitmapButton(this);
        b->setGeometry(x, 1, w, 20);
        b->setToolTip(hint);
        const QColor face(40, 90, 140);
        b->SetPictures(MakeButtonPicture({w, 20}, face, glyph),
                       MakeButtonPicture({w, 20}, face.lighter(130), glyph),
                       MakeButtonPicture({w, 20}, Qt::gray, glyph));
        return b;
    };
    BtnSysMinSize = sysButton(654, 33, QStringLiteral("Minimize"), QStringLiteral("_"));
    BtnSysClose = sysButton(687, 47, QStringLiteral("Close"), QStringLiteral("x"));
    connect(BtnSysMinSize, &QAbstractButton::clicked, this, [this] { BtnSysMinSizeClick(); });
    connect(BtnSysClose, &QAbstractButton::clicked, this, [this] { BtnSysCloseClick(); });

    // The 82-pixel command buttons share one layout and differ only in x, caption and glyph.
    auto commandButton = [this](int x, const QString& caption, const QString& glyph) {
        auto* b = new BitmapButton(this);
        b->setGeometry(x, 28, 82, 82);
        b->setText(caption);
        b->setFont(TahomaPixels(11));
        const QColor face(70, 130, 180);
        b->SetPictures(MakeButtonPicture({82, 82}, face, glyph),
                       MakeButtonPicture({82, 82}, face.lighter(120), glyph),
                       MakeButtonPicture({82, 82}, QColor(140, 140, 150), glyph));
        return b;
    };
    BtnOpenFiles = commandButton(228, QStringLiteral("Open files"), QStringLiteral("+"));
    BtnOpenFolder = commandButton(318, QStringLiteral("Open folder"), QStringLiteral("\u25A4"));
    BtnExport = commandButton(408, QStringLiteral("Export"), QStringLiteral("\u2197"));

    Label3 = new AutoLabel(this);
    WhiteText(Label3);
    Label3->setText(QStringLiteral("Version "));
    Label3->Place(82, 90);
    RzURLLabel1 = new LinkLabel(this);
    WhiteText(RzURLLabel1);
    RzURLLabel1->setFont([] {
        QFont f = TahomaPixels(11);
        f.setUnderline(true);
        return f;
    }());
    RzURLLabel1->setText(QStringLiteral("Homepage: "));
    RzURLLabel1->Place(590, 90);
    Label2 = new AutoLabel(this, true);
    Label2->setFont(TahomaPixels(9));
    Label2->Place(726, 496);
    Label2->hide();
    RzURLLabel2 = new LinkLabel(this);
    WhiteText(RzURLLabel2);
    RzURLLabel2->setFont(RzURLLabel1->font());
    RzURLLabel2->setText(QStringLiteral("Email: "));
    RzURLLabel2->Place(726, 90);
    connect(RzURLLabel2, &LinkLabel::activated, this, [this] { RzURLLabel2Click(); });
    Label28 = new AutoLabel(this, true);
    Label28->setFont(TahomaPixels(11, true));
    Label28->setText(QStringLiteral(">> Language"));
    Label28->Place(649, 6);
    Label28->hide();

    RzPanel1 = new RoundedPanel(this, WinColor(15590619), WinColor(12222210));
    RzPanel1->setGeometry(11, 120, 720, 360);
    // The grid reads the catalogue directly, and the change listener below repaints it whenever
    // the catalogue reports a change.
    ImageEnMView = new ThumbGrid(catalogue_, RzPanel1);
    ImageEnMView->setObjectName(QStringLiteral("ImageEnMView"));
    ImageEnMView->setGeometry(2, 2, 716, 356);
    // Each cell's drawing passes through ImageEnMViewBeforeImageDrawEx, which draws the selection
    // frame and caption and narrows the picture rectangle.
    ImageEnMView->SetBeforeImageDraw(
        [this](int idx, QPainter& dest, int left, int top, QRect& thumb) {
            ImageEnMViewBeforeImageDrawEx(idx, dest, left, top, thumb);
        });
    catalogue_.SetChangeListener([this] { ImageEnMView->Refresh(); });
    connect(ImageEnMView, &ThumbGrid::MouseDown, this,
            [this](QMouseEvent* e) { ImageEnMViewMouseDown(e); });
    connect(ImageEnMView, &ThumbGrid::MouseMove, this,
            [this](QMouseEvent* e) { ImageEnMViewMouseMove(e); });
    // Opening, exporting and removing run inside RunCommand, while the header buttons and mouse
    // handlers are connected directly.
    connect(BtnOpenFiles, &QAbstractButton::clicked, this,
            [this] { RunCommand([this] { BtnOpenFilesClick(); }); });
    connect(BtnOpenFolder, &QAbstractButton::clicked, this,
            [this] { RunCommand([this] { BtnOpenFolderClik(); }); });
    connect(BtnExport, &QAbstractButton::clicked, this,
            [this] { RunCommand([this] { BtnExportClick(); }); });

    Label1 = new AutoLabel(this);
    WhiteText(Label1);
    Label1->Place(13, 495);

    // The busy overlay stays hidden until ShowBusy or AddSourceFiles shows it above the grid.
    PanelState = new QWidget(this);
    PanelState->setGeometry(231, 219, 280, 60);
    PanelState->setAutoFillBackground(true);
    QPalette statePalette = PanelState->palette();
    statePalette.setColor(QPalette::Window, WinColor(16315895));
    PanelState->setPalette(statePalette);
    Image2 = new QLabel(PanelState);
    Image2->setGeometry(0, 0, 280, 60);
    Image2->setPixmap(MakeButtonPicture({280, 60}, QColor(50, 100, 150)));
    Label25 = new AutoLabel(PanelState);
    WhiteText(Label25);
    Label25->setText(QStringLiteral("Processing......"));
    Label25->Place(30, 17);
    RzProgressBar1 = new ProgressBar(PanelState);
    RzProgressBar1->setGeometry(30, 34, 219, 11);
    PanelState->hide();

    PopupMenu1 = new QMenu(this);
    PM_ExportSel = PopupMenu1->addAction(QStringLiteral("Export selected"));
    PM_ExportAll = PopupMenu1->addAction(QStringLiteral("Export all"));
    N1 = PopupMenu1->addSeparator();
    PM_RemoveSel = PopupMenu1->addAction(QStringLiteral("Remove selected"));
    PM_RemoveAll = PopupMenu1->addAction(QStringLiteral("Remove all"));
    PopupMenu2 = new QMenu(this);
    PM_ExportSel2 = PopupMenu2->addAction(QStringLiteral("Export selected"));
    PM_ExportAll2 = PopupMenu2->addAction(QStringLiteral("Export all"));
    PopupMenuView = new QMenu(this);
    // The second menu's export items are enabled just before it shows, from the current counts.
    connect(PopupMenu2, &QMenu::aboutToShow, this, [this] { PopupMenu2Popup(); });
    // The export items of both menus share one handler each.
    for (QAction* a : {PM_ExportSel, PM_ExportSel2})
        connect(a, &QAction::triggered, this,
                [this] { RunCommand([this] { PM_ExportSelClick(); }); });
    for (QAction* a : {PM_ExportAll, PM_ExportAll2})
        connect(a, &QAction::triggered, this,
                [this] { RunCommand([this] { PM_ExportAllClick(); }); });
    connect(PM_RemoveSel, &QAction::triggered, this,
            [this] { RunCommand([this] { PM_RemoveSelClick(); }); });
    connect(PM_RemoveAll, &QAction::triggered, this,
            [this] { RunCommand([this] { PM_RemoveAllClick(); }); });
}

// Maps the component names used in the language file's FrmIcon section to property setters, with
// the empty name standing for the window itself. The setters hold raw widget pointers, so a table
// is only usable while this window lives. ApplyLanguage builds a fresh one each time.
ComponentTable FrmIcon::BuildComponentTable() {
    ComponentTable t;
    Component& self = t.Add("");
    self.Properties.push_back({"Caption",
                               PropertyKind::String,
                               {},
                               [this](const std::string& v) { setWindowTitle(Q(v)); },
                               {}});
    self.Properties.push_back(
        {"Left", PropertyKind::Integer, [this](int v) { move(v, y()); }, {}, {}});
    self.Properties.push_back(
        {"Top", PropertyKind::Integer, [this](int v) { move(x(), v); }, {}, {}});
    self.Properties.push_back(
        {"Hint", PropertyKind::String, {}, [this](const std::string& v) { setToolTip(Q(v)); }, {}});

    auto picture = [&t](const char* name, QWidget* w) { AddGeometry(t.Add(name), w); };
    picture("ImageBk", ImageBk);
    picture("Image1", Image1);
    picture("Image2", Image2);
    picture("LabelMove", LabelMove);
    for (auto [name, button] : {std::pair{"BtnSysMinSize", BtnSysMinSize},
                                {"BtnSysClose", BtnSysClose},
                                {"BtnOpenFiles", BtnOpenFiles},
                                {"BtnOpenFolder", BtnOpenFolder},
                                {"BtnExport", BtnExport}}) {
        Component& c = t.Add(name);
        AddGeometry(c, button);
        // A plain copy for the lambda to capture, since structured bindings cannot be captured
        // before C++20.
        BitmapButton* b = button;
        c.Properties.push_back({"Caption",
                                PropertyKind::String,
                                {},
                                [b](const std::string& v) { b->setText(Q(v)); },
                                {}});
    }
    AddLabel(t, "Label1", Label1);
    AddLabel(t, "Label2", Label2);
    AddLabel(t, "Label3", Label3);
    AddLabel(t, "Label25", Label25);
    AddLabel(t, "Label28", Label28);
    // Links get the label properties plus a URL setter.
    for (auto [name, link] :
         {std::pair{"RzURLLabel1", RzURLLabel1}, {"RzURLLabel2", RzURLLabel2}}) {
        LinkLabel* l = link;
        AddLabel(t, name, link)
            .Properties.push_back({"URL",
                                   PropertyKind::String,
                                   {},
                                   [l](const std::string& v) { l->SetUrl(Q(v)); },
                                   {}});
    }
    Component& panel = t.Add("RzPanel1");
    AddGeometry(panel, RzPanel1);
    panel.Properties.push_back({"Color",
                                PropertyKind::Integer,
                                [this](int v) { RzPanel1->SetFill(WinColor(v)); },
                                {},
                                {}});
    Component& state = t.Add("PanelState");
    AddGeometry(state, PanelState);
    AddColor(state, PanelState, QPalette::Window);
    AddGeometry(t.Add("ImageEnMView"), ImageEnMView);
    AddGeometry(t.Add("RzProgressBar1"), RzProgressBar1);
    // The open dialog is not a widget. Its properties land in OpenDialog1 and are read when
    // BtnOpenFilesClick opens the chooser.
    Component& open = t.Add("OpenDialog1");
    open.Properties.push_back({"Title",
                               PropertyKind::String,
                               {},
                               [this](const std::string& v) { OpenDialog1.Title = v; },
                               {}});
    open.Properties.push_back({"Filter",
                               PropertyKind::String,
                               {},
                               [this](const std::string& v) { OpenDialog1.Filter = v; },
                               {}});
    open.Properties.push_back({"FilterIndex",
                               PropertyKind::Integer,
                               [this](int v) { OpenDialog1.FilterIndex = v; },
                               {},
                               {}});
    AddAction(t, "PM_ExportSel", PM_ExportSel);
    AddAction(t, "PM_ExportAll", PM_ExportAll);
    AddAction(t, "PM_RemoveSel", PM_RemoveSel);
    AddAction(t, "PM_RemoveAll", PM_RemoveAll);
    AddAction(t, "PM_ExportSel2", PM_ExportSel2);
    AddAction(t, "PM_ExportAll2", PM_ExportAll2);
    return t;
}

void FrmIcon::FormCreate() {
    try {
        // An empty AppFolder option means GetAppFolder supplies the folder. The trailing slash
        // added next lets file names be appended directly.
        appFolder_ = options_.AppFolder.empty() ? GetAppFolder() : options_.AppFolder;
        if (appFolder_.back() != '/') appFolder_ += '/';
        // The saved language index must be read before ApplyLanguage runs.
        ReadLanguageSetting();
        // The homepage link stays hidden; LoadLanguageMessages also gives it an empty URL.
        RzURLLabel1->hide();
        ApplyLanguage(languageIndex_);
        QPixmap background(ImageBk->size());
        // An injected PaintSkin draws the whole background. Otherwise the hidden skin picture is
        // laid out by MainWindowSkin for the window's size.
        if (options_.PaintSkin) {
            options_.PaintSkin(background);
        } else {
            QPainter painter(&background);
            const QImage source = Image1->pixmap().toImage();
            gw::PaintSkin(this, painter, source,
                          MainWindowSkin(width(), height(), source.width(), source.height()),
                          width(), height());
        }
        ImageBk->setPixmap(background);
        shadow_ = std::make_unique<FormShadow>();
        shadow_->SetOwnerForm(this);
        shadow_->SetShadowColor(10582346);
        ImageEnMView->SetItemTextDrawing(false);
        RefreshStatus();
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

void FrmIcon::ReadLanguageSetting() {
    // The index is kept in the options INI file under the application folder.
    languageIndex_ = gw::ReadLanguageSetting(OptionsIniPath(appFolder_));
}

// The argument is not read: the index is set to kChineseLanguage and the one language file is
// loaded. Messages and link captions are set first. The FrmIcon section is applied last, through a
// fresh component table, so its properties are set after them.
void FrmIcon::ApplyLanguage(int) {
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8(kApplicationTitle));
    setWindowTitle(QString::fromUtf8(kApplicationTitle));
    languageIndex_ = kChineseLanguage;
    Label28->hide();
    QFont face(QStringLiteral("SimSun"));
    face.setPointSize(9);
    setFont(face);
    const IniFile language = LoadLanguageFile(LanguageFilePath(appFolder_));
    LoadLanguageMessages(language);
    ApplyLanguageSection(BuildComponentTable(), "FrmIcon", language);
}

void FrmIcon::LoadLanguageMessages(const IniFile& language) {
    const MainWindowTexts texts = ReadMainWindowTexts(language);
    RzURLLabel1->SetCaption(Q(texts.HomepageCaption));
    RzURLLabel1->SetUrl(QString());
    RzURLLabel2->SetCaption(Q(texts.EmailCaption));
    // The email link opens the guide URL from the options.
    RzURLLabel2->SetUrl(Q(options_.GuideUrl));
    Label3->SetCaption(Q(texts.VersionCaption));
    messages_.LoadFrom(language);
}

void FrmIcon::WriteLanguageSetting() {
    const std::string path = OptionsIniPath(appFolder_);
    IniError error = gw::WriteLanguageSetting(path, languageIndex_);
    // A failed write is reported as the INI error text followed by the quoted path.
    if (error != IniError::None)
        dialogs_->ShowError(this, QStringLiteral("%1: \"%2\"")
                                      .arg(QString::fromUtf8(IniErrorText(error)), PathText(path)));
}

void FrmIcon::FormClose() {
    // Runs once however it is reached. closed_ also stops an AddSourceFiles batch that is running.
    if (closed_) return;
    closed_ = true;
    // The shadow is released before the setting is written.
    shadow_.reset();
    WriteLanguageSetting();
}

void FrmIcon::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void FrmIcon::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window is centred once, on its first show, inside the screen's available area. For
    // example, an area at 0,0 sized 1920x1040 has centre (959, 519), so the 742x516 window moves
    // to (588, 261).
    if (centred_) return;
    centred_ = true;
    if (QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void FrmIcon::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!painted_) {
        painted_ = true;
        // Queued so FirstPainted runs after this paint has finished, and only once in the window's
        // life.
        QMetaObject::invokeMethod(this, &FrmIcon::FirstPainted, Qt::QueuedConnection);
    }
}

void FrmIcon::ShowError(const std::exception& error) {
    dialogs_->ShowError(this, QString::fromUtf8(error.what()));
}

QString FrmIcon::StatusText() const {
    return Label1->text();
}

void FrmIcon::RefreshStatus() {
    // Re-enabling the buttons here ends the disabled state AddSourceFiles sets. The status reads
    // MS_Ready_1 for an empty catalogue, otherwise MS_Ready_2 with %1 replaced by the count, for
    // example "3".
    BtnOpenFiles->setEnabled(true);
    BtnOpenFolder->setEnabled(true);
    BtnExport->setEnabled(true);
    const int count = catalogue_.Count();
    if (count == 0)
        Label1->SetCaption(Q(messages_.Get(Msg::MS_Ready_1)));
    else
        Label1->SetCaption(
            Q(ReplaceToken(messages_.Get(Msg::MS_Ready_2), "%1", std::to_string(count))));
}

// Processing events lets the panel paint before the synchronous work starts. User input is also
// handled during these calls.
void FrmIcon::ShowBusy(const QString& caption, int total) {
    RzProgressBar1->SetTotalParts(total);
    RzProgressBar1->SetPartsComplete(0);
    Label25->SetCaption(caption);
    PanelState->show();
    PanelState->raise();
    QCoreApplication::processEvents();
}

void FrmIcon::StepBusy() {
    RzProgressBar1->SetPartsComplete(RzProgressBar1->PartsComplete() + 1);
    QCoreApplication::processEvents();
}

void FrmIcon::HideBusy() {
    PanelState->hide();
}

bool FrmIcon::BusyVisible() const {
    return PanelState->isVisible();
}

// Runs before each cell is drawn. left and top are the cell's origin in dest, and thumbRect is the
// picture area relative to it. It draws the selection frame and the caption, then writes back the
// area the picture should fill.
void FrmIcon::ImageEnMViewBeforeImageDrawEx(int idx, QPainter& dest, int left, int top,
                                            QRect& thumbRect) {
    // Edges as right- and bottom-exclusive numbers, the way the cell rectangle is defined.
    int rl = thumbRect.left(), rt = thumbRect.top();
    int rr = thumbRect.right() + 1, rb = thumbRect.bottom() + 1;
    if (catalogue_.IsSelected(idx)) {
        dest.setPen(Qt::NoPen);
        dest.setBrush(ImageEnMView->SelectionColor());
        // Corners (left - 1, top - 1) and (right + 2, bottom + 2), the second exclusive.
        const QRect outer(QPoint(left + rl - 1, top + rt - 1), QPoint(left + rr + 1, top + rb + 1));
        // Four 2-pixel bands make the frame. For example, rl 0, rr 100 and left 10 give outer x
        // from 9 to 111, with the right band at 110 and 111.
        dest.drawRect(QRect(outer.left(), outer.top(), outer.width(), 2));
        dest.drawRect(QRect(outer.left(), outer.bottom() - 1, outer.width(), 2));
        dest.drawRect(QRect(outer.left(), outer.top(), 2, outer.height()));
        dest.drawRect(QRect(outer.right() - 1, outer.top(), 2, outer.height()));
    }
    dest.setFont(font());
    const IconEntry& entry = catalogue_.Entry(idx);
    QString caption = PathText(entry.DisplayName);
    // An icon number above 0 is shown before the name, as in "5 - name".
    if (entry.IconNumber > 0) caption = QString::number(entry.IconNumber) + " - " + caption;
    // The caption band is 16 rows ending 2 above the cell's bottom and inset 2 on each side, with
    // inclusive corners.
    const QRect text(QPoint(left + rl + 2, top + rb - 18),
                     QPoint(left + rr - 2 - 1, top + rb - 2 - 1));
    dest.setPen(palette().color(QPalette::WindowText));
    const QString shown = QFontMetrics(font()).elidedText(caption, Qt::ElideRight, text.width(),
                                                          Qt::TextShowMnemonic);
    dest.drawText(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine | Qt::TextShowMnemonic,
                  shown);
    // The bottom 20 pixels stay reserved for the caption, and the picture gets the rest.
    rb -= 20;
    const int w = catalogue_.PictureWidth(idx), h = catalogue_.PictureHeight(idx);
    // An undecodable picture has no size and keeps the whole area for the fallback picture.
    if (w > 0 && h > 0 && w < GridLayout::ThumbWidth && h < GridLayout::ThumbHeight - 20) {
        // Half the free space, a half going to the even neighbour.
        auto half = [](int space) {
            // For example, free space 7 gives 4 (half is 3, which is odd, so the even 4), space 5
            // gives 2 and space 11 gives 6.
            return (space / 2) + ((space % 2 != 0 && (space / 2) % 2 != 0) ? 1 : 0);
        };
        rl = half(GridLayout::ThumbWidth - w);
        rt = half(GridLayout::ThumbHeight - 20 - h);
        rr = rl + w;
        rb = rt + h;
    }
    // Converts back to inclusive right and bottom edges for QRect.
    thumbRect = QRect(QPoint(rl, rt), QPoint(rr - 1, rb - 1));
}

void FrmIcon::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // On activation, the window's position is synchronised with the window system again.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        SyncPositionWithWindowSystem(this);
}

bool FrmIcon::eventFilter(QObject* watched, QEvent* event) {
    if (watched == LabelMove && event->type() == QEvent::MouseButtonPress) {
        LabelMoveMouseDown(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        // The press is consumed, so the label handles it no further.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FrmIcon::LabelMoveMouseDown(const QPoint& globalPos) {
    drag_->Start(globalPos);
}

void FrmIcon::BtnSysMinSizeClick() {
    showMinimized();
}

void FrmIcon::BtnSysCloseClick() {
    close();
}

void FrmIcon::RzURLLabel2Click() {
    const QString url = RzURLLabel2->Url();
    // An empty URL does nothing.
    if (!url.isEmpty()) dialogs_->OpenUrl(QUrl(url));
}

}  // namespace gw

namespace gw {
namespace {

// "desc|patterns|desc|patterns" as Qt's "desc (pattern pattern);;..." filter list.
QString QtFilter(const std::string& filter) {
    const QStringList parts = Q(filter).split('|');
    QStringList out;
    // Only complete pairs are used, so a trailing description without patterns is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        const int paren = description.lastIndexOf(" (");
        // A description ending in its own pattern list loses it, because the patterns are appended
        // below. For example, "Exe file (*.exe)|*.exe" becomes "Exe file (*.exe)", not a doubled
        // list.
        if (paren > 0 && description.endsWith(')')) description.truncate(paren);
        QString patterns = parts[i + 1];
        // Qt separates patterns with spaces, whereas the source form uses semicolons.
        patterns.replace(';', ' ');
        out << description + " (" + patterns + ")";
    }
    return out.join(";;");
}

}  // namespace

void FrmIcon::BtnOpenFilesClick() {
    const QStringList files =
        dialogs_->GetOpenFileNames(this, Q(OpenDialog1.Title), QString(),
                                   QtFilter(OpenDialog1.Filter), OpenDialog1.FilterIndex - 1);
    if (files.isEmpty()) return;
    std::vector<std::string> paths;
    // PathBytes keeps undecodable bytes as they were on disk.
    for (const QString& f : files) paths.push_back(PathBytes(f));
    AddSourceFiles(paths);
}

void FrmIcon::BtnOpenFolderClik() {
    QString folder;
    // The chooser starts at the first entry's folder, and ChooseFolder drops it if it no longer
    // exists.
    if (catalogue_.Count() > 0) folder = PathText(FolderPart(catalogue_.Entry(0).SourcePath));
    if (!ChooseFolder(*dialogs_, Q(messages_.Get(Msg::MS_SelDir)), folder, this)) return;
    AddSourceFiles(ListSourceFiles(PathBytes(folder)));
}

// Loads paths into the catalogue while the busy panel shows and the three command buttons are
// disabled. Progress steps before each file is added, and an empty list still refreshes the
// status.
void FrmIcon::AddSourceFiles(const std::vector<std::string>& paths) {
    RzProgressBar1->SetTotalParts(static_cast<int>(paths.size()));
    RzProgressBar1->SetPartsComplete(0);
    const QString opening = Q(messages_.Get(Msg::MS_Opening));
    Label25->SetCaption(opening);
    Label1->SetCaption(opening);
    BtnOpenFiles->setEnabled(false);
    BtnOpenFolder->setEnabled(false);
    BtnExport->setEnabled(false);
    PanelState->show();
    PanelState->raise();
    QCoreApplication::processEvents();
    try {
        // The next files are read on worker threads while each one is added here in turn.
        OpenAhead ahead(paths);
        for (std::size_t i = 0; i < ahead.Count(); ++i) {
            RzProgressBar1->SetPartsComplete(RzProgressBar1->PartsComplete() + 1);
            QCoreApplication::processEvents();
            if (closed_) break;  // the window was closed while the batch ran
            AddOpenedFile(catalogue_, ahead.Take(i));
        }
        RefreshStatus();
    } catch (...) {
        HideBusy();
        BtnOpenFiles->setEnabled(true);
        BtnOpenFolder->setEnabled(true);
        BtnExport->setEnabled(true);
        throw;
    }
    // The panel is hidden only after RefreshStatus has re-enabled the buttons.
    HideBusy();
}

void FrmIcon::BtnExportClick() {
    // The menu pops up under the button's bottom-left corner, and PopupMenu2Popup sets its items
    // first.
    PopupMenu2->popup(BtnExport->mapToGlobal(QPoint(0, BtnExport->height())));
}

void FrmIcon::PopupMenu2Popup() {
    PM_ExportAll2->setEnabled(catalogue_.Count() > 0);
    PM_ExportSel2->setEnabled(catalogue_.SelectedCount() > 0);
}

void FrmIcon::ImageEnMViewMouseDown(QMouseEvent* event) {
    const int idx = ImageEnMView->ItemAt(event->position().toPoint());
    // A right click on an unselected item selects only that item, on a selected one keeps the
    // selection, and on empty space clears it. The remove items then follow the enabled state of
    // the matching export items.
    if (event->button() == Qt::RightButton) {
        if (idx < 0)
            catalogue_.ClearSelection();
        else if (!catalogue_.IsSelected(idx))
            catalogue_.SelectOnly(idx);
        PM_ExportAll->setEnabled(catalogue_.Count() > 0);
        PM_ExportSel->setEnabled(catalogue_.SelectedCount() > 0);
        PM_RemoveAll->setEnabled(PM_ExportAll->isEnabled());
        PM_RemoveSel->setEnabled(PM_ExportSel->isEnabled());
        PopupMenu1->popup(ImageEnMView->viewport()->mapToGlobal(event->position().toPoint()));
    } else if (event->button() == Qt::LeftButton && idx < 0) {
        catalogue_.ClearSelection();
    }
}

void FrmIcon::ImageEnMViewMouseMove(QMouseEvent* event) {
    const int idx = ImageEnMView->ItemAt(event->position().toPoint());
    if (idx >= 0) {
        // Hovering an item shows its display name as the tooltip.
        ImageEnMView->viewport()->setToolTip(PathText(catalogue_.Entry(idx).DisplayName));
        return;
    }
    // Over empty space hints are off, and one already showing goes away.
    ImageEnMView->viewport()->setToolTip(QString());
    QToolTip::hideText();
}

void FrmIcon::PM_RemoveSelClick() {
    // The status line and button states follow the new count.
    catalogue_.RemoveSelected();
    RefreshStatus();
}

void FrmIcon::PM_RemoveAllClick() {
    catalogue_.RemoveAll();
    RefreshStatus();
}

}  // namespace gw

namespace gw {
namespace {

// The busy panel as the export engine sees it.
class BusyPanelProgress : public ExportProgress {
  public:
    // Adapts the window's busy panel to ExportProgress. Begin shows the panel with the label, and
    // Step advances the bar without handling events. Pump handles pending events, and End hides
    // the panel.
    BusyPanelProgress(FrmIcon& window, const QString& label) : window_(window), label_(label) {}
    void Begin(int total) override { window_.ShowBusy(label_, total); }
    void Step() override {
        window_.RzProgressBar1->SetPartsComplete(window_.RzProgressBar1->PartsComplete() + 1);
    }
    void Pump() override { QCoreApplication::processEvents(); }
    // A plain pause: nothing the user does is handled until it is over.
    void Wait(int milliseconds) override {
        QThread::msleep(static_cast<unsigned long>(milliseconds));
    }
    void End() override { window_.HideBusy(); }

  private:
    FrmIcon& window_;
    QString label_;
};

}  // namespace

void FrmIcon::PM_ExportAllClick() {
    if (catalogue_.Count() == 0) return;
    // true gathers every entry, while PM_ExportSelClick passes false to gather the selection.
    const ExportRequest request = GatherEntries(catalogue_, true);
    // Nothing left on disk: there is no first entry for the dialog's sample.
    if (request.Empty()) return;
    // The title's %1 is the number of files in the request.
    ConfirmAndExport(Q(ReplaceToken(messages_.Get(Msg::MS_Export_1), "%1",
                                    std::to_string(request.Files.size()))),
                     request);
}

void FrmIcon::PM_ExportSelClick() {
    if (catalogue_.SelectedCount() == 0) return;
    const ExportRequest request = GatherEntries(catalogue_, false);
    if (request.Empty()) return;
    ConfirmAndExport(Q(ReplaceToken(messages_.Get(Msg::MS_Export_2), "%1",
                                    std::to_string(request.Files.size()))),
                     request);
}

void FrmIcon::ConfirmAndExport(const QString& title, const ExportRequest& request) {
    ExportOptions options;
    // A first index that does not parse as an integer becomes 0 for the dialog's sample.
    const int firstIndex = ParseIntegerText(request.Indexes.front()).value_or(0);
    // A false return means the export dialog was cancelled; options are used only after
    // acceptance.
    if (!ShowExportDialog(appFolder_, messages_, *dialogs_, title, request.Files.front(),
                          firstIndex, options, this))
        return;
    // The message is text, the output folder a path; the tokens are filled in as ReplaceToken
    // does (every occurrence, none when the value carries the token itself).
    QString text = Q(messages_.Get(Msg::MS_ConfirmMsg));
    // For example, "Save %1 to %2?%3OK" with 5 files and /out reads "Save 5 to /out?", a line
    // break, then "OK".
    text.replace(QLatin1String("%1"), QString::number(request.Files.size()));
    const QString folder = PathText(options.SavePath);
    if (!folder.contains(QLatin1String("%2"))) text.replace(QLatin1String("%2"), folder);
    text.replace(QLatin1String("%3"), QStringLiteral("\r\n"));
    // Declining the confirmation ends here, before ExportEntries is called.
    if (!dialogs_->AskYesNo(this, Q(messages_.Get(Msg::MS_Confirm)), text)) return;
    BusyPanelProgress progress(*this, Q(messages_.Get(Msg::MS_Processing)));
    // System colour indexes are resolved from this window's palette.
    ExportEntries(request, options, progress,
                  [this](int index) { return SystemColorFromPalette(palette(), index); });
}

}  // namespace gw
