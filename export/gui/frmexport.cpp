/*
 * The export dialog: a frameless, skinned window where the user picks an output format, the icon
 * sizes or the picture's width and height, transparency with its fill colour, and a save folder.
 * CreateComponents builds every control at fixed pixel positions; the constructor then blanks the
 * sample and loads the stored options from the options INI, and done() writes whatever Result()
 * gathers back there once. Choosing ICO shows the size list with a live sample drawn through
 * PrepareEntryIcon from the file and icon index Prepare records; other formats show the width and
 * height boxes instead. ShowExportDialog builds, translates, prepares and runs the dialog, handing
 * back the options only on Ok.
 */
#include "export/gui/frmexport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include "app/dialogs.h"
#include "app/pathtext.h"
#include "app/shadow.h"
#include "app/skin.h"
#include "app/widgets.h"
#include "app/windowsystem.h"
#include "base/appfolder.h"
#include "base/paths.h"
#include "export/engine.h"
#include "export/settings.h"
#include "i18n/language.h"
#include "imagefile/ops/imageops.h"
#include "imagefile/ops/resample.h"

namespace gw {
namespace {

// Index 0 (ICO) is the one RzComboBox1Change and RzButton1Click treat as the icon format; the
// stored Format is an index into this list.
const char* const kFormatItems[] = {"ICO (*.ico)", "BMP (*.bmp)",  "PNG (*.png)",
                                    "GIF (*.gif)", "JPEG (*.jpg)", "TIF (*.tif)",
                                    "PSD (*.psd)", "TGA (*.tga)",  "PCX (*.pcx)"};

// Makes a label under parent with the given text, placed by its Place with the right and top
// values the callers pass.
AutoLabel* RightLabel(QWidget* parent, const QString& text, int right, int top) {
    auto* l = new AutoLabel(parent, true);
    l->setText(text);
    l->Place(right, top);
    return l;
}

}  // namespace

// When editing finishes, ShowStoredValue rewrites the text as the number Value() reads from it.
SpinEdit::SpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
    setGeometry(0, 0, 65, 21);
    setAccelerated(true);
    connect(this, &QAbstractSpinBox::editingFinished, this, [this] { ShowStoredValue(); });
}

QString SpinEdit::Text() const {
    return lineEdit()->text();
}

void SpinEdit::SetText(const QString& text) {
    lineEdit()->setText(text);
}

// Blank text gives kBlankValue; text toLongLong cannot read gives kMinimum when it starts with '-'
// and kMaximum otherwise; any other number is clamped, so "0123" reads as 123.
int SpinEdit::Value() const {
    const QString text = Text().trimmed();
    if (text.isEmpty()) return kBlankValue;
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    if (!ok) return text.startsWith('-') ? kMinimum : kMaximum;
    return static_cast<int>(std::clamp<qlonglong>(v, kMinimum, kMaximum));
}

// Clamping here keeps every stepBy result inside kMinimum..kMaximum.
void SpinEdit::SetValue(int value) {
    SetText(QString::number(std::clamp(value, kMinimum, kMaximum)));
}

// Steps from the parsed value (kBlankValue when blank), then selects all so the next typing
// replaces the number.
void SpinEdit::stepBy(int steps) {
    SetValue(Value() + steps);
    selectAll();
}

// Each arrow is disabled once the value sits at its end of the range.
QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const {
    StepEnabled enabled = StepNone;
    if (Value() < kMaximum) enabled |= StepUpEnabled;
    if (Value() > kMinimum) enabled |= StepDownEnabled;
    return enabled;
}

QValidator::State SpinEdit::validate(QString& input, int&) const {
    // Digits only, or nothing at all.
    for (const QChar c : input)
        if (!c.isDigit()) return QValidator::Invalid;
    // Nine digits at most keeps any typed value below 999,999,999, well inside int, and no minus
    // sign can be typed; empty text is Acceptable so the box may stay blank.
    return input.size() <= 9 ? QValidator::Acceptable : QValidator::Invalid;
}

// Only non-blank text whose number differs from its reading is rewritten, e.g. "007" becomes "7";
// blank text stays blank so RzButton1Click can reject it.
void SpinEdit::ShowStoredValue() {
    if (!Text().trimmed().isEmpty() && Text().trimmed() != QString::number(Value()))
        SetValue(Value());
}

SampleView::SampleView(QWidget* parent) : QWidget(parent) {}

// Cells are 8 pixels, alternating white and grey by the parity of x/8 + y/8.
void SampleView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Chessboard behind the picture, so transparent pixels show as such.
    for (int y = 0; y < height(); y += 8)
        for (int x = 0; x < width(); x += 8)
            p.fillRect(x, y, 8, 8, ((x / 8 + y / 8) % 2) ? QColor(204, 204, 204) : Qt::white);
    const RasterImage& img = holder_.Image;
    // A 1×1 image is treated like no image: only the chessboard shows.
    if (img.Empty() || (img.Width() == 1 && img.Height() == 1)) return;
    // Copied pixel by pixel into ARGB32; without an alpha channel every pixel is opaque (255).
    QImage q(img.Width(), img.Height(), QImage::Format_ARGB32);
    for (int y = 0; y < img.Height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(q.scanLine(y));
        const std::uint8_t* alpha = img.HasAlpha() ? img.AlphaRow(y) : nullptr;
        for (int x = 0; x < img.Width(); ++x) {
            const Rgb c = img.PixelRgb(x, y);
            line[x] = qRgba(c.r, c.g, c.b, alpha ? alpha[x] : 255);
        }
    }
    // Pictures are only shrunk, never enlarged: a 256×256 icon in the 158×138 view is drawn
    // 138×138 at (10, 0), while a 32×32 one stays 32×32, centred.
    QSize shown = q.size();
    if (shown.width() > width() || shown.height() > height())
        shown.scale(size(), Qt::KeepAspectRatio);
    const QRect target((width() - shown.width()) / 2, (height() - shown.height()) / 2,
                       shown.width(), shown.height());
    // Smoothing only when the picture is drawn at another size than its own.
    p.setRenderHint(QPainter::SmoothPixmapTransform, shown != q.size());
    p.drawImage(target, q);
}

// A frameless dialog whose fixed 472×331 size matches the skin painted in CreateComponents.
FrmExport::FrmExport(const std::string& appFolder, const MessageCatalogue& messages,
                     DialogService& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      appFolder_(appFolder),
      messages_(messages),
      dialogs_(dialogs) {
    setObjectName(QStringLiteral("FrmExport"));
    setFixedSize(472, 331);
    setFont(TahomaPixels(11));
    CreateComponents();
    // FormCreate: blank sample, then the stored settings.
    lastSampleRow_ = -1;
    // lastSampleRow_ of -1 lets the first row chosen always draw; the view starts blank until
    // then.
    BlankView(ImageEnView1->Holder());
    LoadExportSettings();
}

FrmExport::~FrmExport() = default;

// The skin is painted once into ImageBk from the picture held by the hidden Image1.
void FrmExport::CreateComponents() {
    ImageBk = new QLabel(this);
    ImageBk->setGeometry(0, 0, 472, 331);
    Image1 = new QLabel(this);
    Image1->setPixmap(QPixmap::fromImage(DialogSkinPicture()));
    Image1->hide();
    {
        QPixmap skin(472, 331);
        QPainter p(&skin);
        const QImage source = Image1->pixmap().toImage();
        PaintSkin(this, p, source, DialogSkin(472, 331, source.width(), source.height()), 472, 331);
        ImageBk->setPixmap(skin);
    }
    // The shadow lives until done() releases it.
    shadow_ = std::make_unique<FormShadow>();
    shadow_->SetOwnerForm(this);
    shadow_->SetShadowColor(10582346);
    // A 32-pixel title strip; Qt runs the filter installed last first, so drag_ sees each event
    // before this dialog's eventFilter, which starts the drag on a press.
    LabelMove = new QLabel(this);
    LabelMove->setGeometry(0, 0, 472, 32);
    LabelMove->installEventFilter(this);
    drag_ = new WindowDrag(LabelMove, this);
    LabelMove->installEventFilter(drag_);
    Label7 = new AutoLabel(this);
    Label7->setFont(TahomaPixels(12, true));
    QPalette white = Label7->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    Label7->setPalette(white);
    Label7->Place(16, 8);
    // Normal, lighter and grey pictures for the button's states; a click rejects the dialog.
    BtnSysClose = new BitmapButton(this);
    BtnSysClose->setGeometry(417, 1, 47, 20);
    BtnSysClose->setToolTip(QStringLiteral("Close"));
    const QColor face(40, 90, 140);
    BtnSysClose->SetPictures(MakeButtonPicture({47, 20}, face, "x"),
                             MakeButtonPicture({47, 20}, face.lighter(130), "x"),
                             MakeButtonPicture({47, 20}, Qt::gray, "x"));
    connect(BtnSysClose, &QAbstractButton::clicked, this, &QDialog::reject);

    Label1 = RightLabel(this, QStringLiteral("Format"), 83, 46);
    RzComboBox1 = new QComboBox(this);
    RzComboBox1->setGeometry(124, 42, 161, 21);
    for (const char* item : kFormatItems) RzComboBox1->addItem(QString::fromUtf8(item));
    connect(RzComboBox1, &QComboBox::currentIndexChanged, this, [this] { RzComboBox1Change(); });

    RzPanel1 = new QWidget(this);
    RzPanel1->setGeometry(24, 70, 437, 182);
    // Toggling shows or hides the colour swatch and redraws the sample with the new steps.
    RzCheckBox1 = new QCheckBox(QStringLiteral("Set transparent"), RzPanel1);
    RzCheckBox1->move(106, 0);
    RzCheckBox1->adjustSize();
    connect(RzCheckBox1, &QCheckBox::toggled, this, [this] { RzCheckBox1Click(); });
    // Label8 and the swatch stay hidden until transparency is checked.
    Label8 = RightLabel(RzPanel1, QStringLiteral("Gradual color"), 326, 1);
    Label8->hide();
    PanelColor = new QPushButton(RzPanel1);
    PanelColor->setGeometry(394, 0, 33, 17);
    PanelColor->setFlat(true);
    PanelColor->hide();
    connect(PanelColor, &QPushButton::clicked, this, [this] { PanelColorClick(); });
    Label2 = RightLabel(RzPanel1, QStringLiteral("Size"), 73, 25);
    RzCheckList1 = new QListWidget(RzPanel1);
    RzCheckList1->setGeometry(100, 22, 161, 160);
    // One checkable row per IconSizes entry, in that order, so row p matches character p of the
    // size string and IconSizes[p] in ShowSample.
    for (int s : IconSizes) {
        auto* item = new QListWidgetItem(QStringLiteral("%1 * %1").arg(s), RzCheckList1);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        item->setSizeHint(QSize(150, 17));
    }
    // Only a change of current row draws the sample; ticking the box of the row already current
    // draws nothing.
    connect(RzCheckList1, &QListWidget::currentRowChanged, this, [this] { RzCheckList1Click(); });
    RzPanel3 = new QWidget(RzPanel1);
    RzPanel3->setGeometry(268, 22, 160, 160);
    RzPanel3->setStyleSheet(QStringLiteral("border: 1px solid #999;"));
    RzPanel4 = new QWidget(RzPanel3);
    RzPanel4->setGeometry(1, 1, 158, 20);
    RzPanel4->setAutoFillBackground(true);
    RzPanel4->setStyleSheet(QStringLiteral("background: white; border: none;"));
    Label5 = new AutoLabel(RzPanel4);
    Label5->setText(QStringLiteral("Sample"));
    Label5->setStyleSheet(QStringLiteral("border: none;"));
    Label5->Place(4, 3);
    ImageEnView1 = new SampleView(RzPanel3);
    ImageEnView1->setGeometry(1, 21, 158, 138);
    ImageEnView1->setStyleSheet(QStringLiteral("border: none;"));

    // Shares its area with RzPanel1; RzComboBox1Change shows only one of the two.
    RzPanel2 = new QWidget(this);
    RzPanel2->setGeometry(64, 74, 149, 57);
    Label3 = RightLabel(RzPanel2, QStringLiteral("Width"), 25, 4);
    RzSpinEdit1 = new SpinEdit(RzPanel2);
    RzSpinEdit1->move(60, 0);
    Label4 = RightLabel(RzPanel2, QStringLiteral("Height"), 22, 32);
    RzSpinEdit2 = new SpinEdit(RzPanel2);
    RzSpinEdit2->move(60, 28);

    Label6 = RightLabel(this, QStringLiteral("Save path"), 67, 264);
    RzButtonEdit1 = new QLineEdit(this);
    RzButtonEdit1->setGeometry(124, 260, 329, 21);
    // The button sits inside the line edit at its right end; the 22-pixel text margin keeps text
    // from running under it.
    RzButtonEdit1Button = new QToolButton(RzButtonEdit1);
    RzButtonEdit1Button->setText(QStringLiteral("\u2026"));
    RzButtonEdit1Button->setGeometry(329 - 22, 1, 21, 19);
    RzButtonEdit1->setTextMargins(0, 0, 22, 0);
    connect(RzButtonEdit1Button, &QToolButton::clicked, this,
            [this] { RzButtonEdit1ButtonClick(); });

    // Ok is the default button; RzButton1Click checks the entries before accepting.
    RzButton1 = new QPushButton(QStringLiteral("&Ok"), this);
    RzButton1->setGeometry(291, 296, 79, 23);
    RzButton1->setDefault(true);
    connect(RzButton1, &QPushButton::clicked, this, [this] { RzButton1Click(); });
    RzButton2 = new QPushButton(QStringLiteral("&Cancel"), this);
    RzButton2->setGeometry(375, 296, 79, 23);
    connect(RzButton2, &QPushButton::clicked, this, &QDialog::reject);
}

// Names the controls for language files: the form itself ("") takes a Caption as window title,
// labels take captions, buttons take text, and the combo and list take item texts.
ComponentTable FrmExport::BuildComponentTable() {
    ComponentTable t;
    t.Add("").Properties.push_back({"Caption",
                                    PropertyKind::String,
                                    {},
                                    [this](const std::string& v) { setWindowTitle(Q(v)); },
                                    {}});
    for (auto [name, label] : {std::pair{"Label1", Label1},
                               {"Label2", Label2},
                               {"Label3", Label3},
                               {"Label4", Label4},
                               {"Label5", Label5},
                               {"Label6", Label6},
                               {"Label7", Label7},
                               {"Label8", Label8}}) {
        Component& c = t.Add(name);
        AddGeometry(c, label);
        AutoLabel* l = label;
        c.Properties.push_back({"Caption",
                                PropertyKind::String,
                                {},
                                [l](const std::string& v) { l->SetCaption(Q(v)); },
                                {}});
    }
    for (auto [name, button] :
         {std::pair<const char*, QAbstractButton*>{"RzCheckBox1", RzCheckBox1},
          {"RzButton1", RzButton1},
          {"RzButton2", RzButton2},
          {"BtnSysClose", BtnSysClose}}) {
        Component& c = t.Add(name);
        AddGeometry(c, button);
        QAbstractButton* b = button;
        c.Properties.push_back({"Caption",
                                PropertyKind::String,
                                {},
                                [b](const std::string& v) {
                                    b->setText(Q(v));
                                    // A check box is resized so a longer translated caption is not
                                    // cut off.
                                    if (auto* box = qobject_cast<QCheckBox*>(b)) box->adjustSize();
                                },
                                {}});
    }
    Component& combo = t.Add("RzComboBox1");
    AddGeometry(combo, RzComboBox1);
    combo.Properties.push_back(
        {"Items", PropertyKind::Strings, {}, {}, [this](const std::vector<std::string>& items) {
             // Items are replaced with signals blocked, so RzComboBox1Change does not run; the old
             // index is kept while still in range, otherwise nothing is selected.
             const int selected = RzComboBox1->currentIndex();
             QSignalBlocker block(RzComboBox1);
             RzComboBox1->clear();
             for (const auto& i : items) RzComboBox1->addItem(Q(i));
             RzComboBox1->setCurrentIndex(selected < RzComboBox1->count() ? selected : -1);
         }});
    Component& list = t.Add("RzCheckList1");
    AddGeometry(list, RzCheckList1);
    list.Properties.push_back(
        {"Items", PropertyKind::Strings, {}, {}, [this](const std::vector<std::string>& items) {
             // Only existing rows are renamed; surplus texts are dropped and rows without one keep
             // theirs, so rows still match IconSizes.
             for (int i = 0; i < RzCheckList1->count() && i < static_cast<int>(items.size()); ++i)
                 RzCheckList1->item(i)->setText(Q(items[static_cast<std::size_t>(i)]));
         }});
    for (auto [name, w] : {std::pair<const char*, QWidget*>{"PanelColor", PanelColor},
                           {"RzPanel1", RzPanel1},
                           {"RzPanel2", RzPanel2},
                           {"RzPanel3", RzPanel3},
                           {"RzPanel4", RzPanel4},
                           {"ImageEnView1", ImageEnView1},
                           {"RzSpinEdit1", RzSpinEdit1},
                           {"RzSpinEdit2", RzSpinEdit2},
                           {"RzButtonEdit1", RzButtonEdit1}})
        AddGeometry(t.Add(name), w);
    return t;
}

// The title goes on the caption bar; the file and icon index are what every sample is drawn from.
void FrmExport::Prepare(const QString& title, const std::string& sourceFile, int sourceIconIndex) {
    Label7->SetCaption(title);
    sourceFile_ = sourceFile;
    sourceIconIndex_ = sourceIconIndex;
}

// Keeps the colour as the integer stored in the options and paints the swatch with its RGB parts.
void FrmExport::SetSwatchColor(int color) {
    gradualColor_ = color;
    const Rgb c = ColorToTriple(static_cast<ColorValue>(color));
    PanelColor->setStyleSheet(
        QStringLiteral("background-color: rgb(%1,%2,%3); border: 1px solid black;")
            .arg(c.r)
            .arg(c.g)
            .arg(c.b));
}

void FrmExport::LoadExportSettings() {
    // Signals are blocked while the format is set, so RzComboBox1Change runs explicitly at the
    // end; an out-of-range Format selects nothing.
    const ExportOptions s = gw::LoadExportSettings(IniFile::Load(OptionsIniPath(appFolder_)));
    {
        QSignalBlocker block(RzComboBox1);
        RzComboBox1->setCurrentIndex(s.Format >= 0 && s.Format < RzComboBox1->count() ? s.Format
                                                                                      : -1);
    }
    RzCheckBox1->setChecked(s.Transparent);  // runs RzCheckBox1Click when the state changes
    // Characters beyond the list's rows are ignored; rows beyond the string stay unchecked.
    for (int p = 0; p < static_cast<int>(s.Size.size()) && p < RzCheckList1->count(); ++p)
        RzCheckList1->item(p)->setCheckState(
            s.Size[static_cast<std::size_t>(p)] == '1' ? Qt::Checked : Qt::Unchecked);
    RzButtonEdit1->setText(PathText(s.SavePath));
    RzSpinEdit1->SetValue(s.Width);
    RzSpinEdit2->SetValue(s.Height);
    SetSwatchColor(s.GradualColor);
    RzComboBox1Change();
}

// One character per row, e.g. the first and third of four rows checked gives "1010".
std::string FrmExport::BuildSizeString() const {
    std::string size;
    for (int i = 0; i < RzCheckList1->count(); ++i)
        size += RzCheckList1->item(i)->checkState() == Qt::Checked ? '1' : '0';
    return size;
}

// Blank width or height boxes come out as kBlankValue.
ExportOptions FrmExport::Result() const {
    ExportOptions r;
    r.Format = RzComboBox1->currentIndex();
    r.Width = RzSpinEdit1->Value();
    r.Height = RzSpinEdit2->Value();
    r.GradualColor = gradualColor_;
    r.SavePath = PathBytes(RzButtonEdit1->text());
    r.Transparent = RzCheckBox1->isChecked();
    r.Size = BuildSizeString();
    return r;
}

// Starts from the file's current contents, replaces the export settings and saves; failure shows
// an error naming the path.
void FrmExport::SaveExportSettings() {
    const std::string path = OptionsIniPath(appFolder_);
    IniFile ini = IniFile::Load(path);
    gw::SaveExportSettings(ini, Result());
    if (ini.Save(path) != IniError::None)
        dialogs_.ShowError(
            this, QStringLiteral("%1: \"%2\"")
                      .arg(QString::fromUtf8(IniErrorText(IniError::CannotWrite)), PathText(path)));
}

// ICO (index 0) shows the size panel and moves the save-path row down to 266/270; any other index,
// none included, shows the width and height panel and moves it up to 138/142.
void FrmExport::RzComboBox1Change() {
    const bool ico = RzComboBox1->currentIndex() == 0;
    RzButtonEdit1->move(RzButtonEdit1->x(), ico ? 266 : 138);
    Label6->move(Label6->x(), ico ? 270 : 142);
    RzPanel1->setVisible(ico);
    // isVisibleTo is used because this also runs before the dialog is shown, when isVisible would
    // be false.
    RzPanel2->setVisible(!RzPanel1->isVisibleTo(this));
    ImageEnView1->setVisible(RzPanel1->isVisibleTo(this));
}

// The caption reads the catalogue's "Sample" text, a dash and the row's text, e.g. "16 * 16".
void FrmExport::RzCheckList1Click() {
    const int row = RzCheckList1->currentRow();
    ShowSample(row, false);
    const QString caption = row >= 0 ? RzCheckList1->item(row)->text() : QString();
    Label5->SetCaption(Q(messages_.Get(Msg::MS_Sample)) + " - " + caption);
}

// Forced, since the same row must be redrawn with the changed steps.
void FrmExport::RzCheckBox1Click() {
    PanelColor->setVisible(RzCheckBox1->isChecked());
    Label8->setVisible(PanelColor->isVisibleTo(RzPanel1));
    ShowSample(RzCheckList1->currentRow(), true);
}

// A cancelled dialog (invalid colour) or the same colour changes nothing; otherwise the swatch and
// sample follow the new colour.
void FrmExport::PanelColorClick() {
    const QColor chosen = dialogs_.ChooseColor(this, WinColor(gradualColor_));
    if (!chosen.isValid()) return;
    const int value = ToWinColor(chosen);
    if (value == gradualColor_) return;
    SetSwatchColor(value);
    ShowSample(RzCheckList1->currentRow(), true);
}

// The current text is the dialog's starting folder and is replaced only when a folder is chosen.
void FrmExport::RzButtonEdit1ButtonClick() {
    QString folder = RzButtonEdit1->text();
    if (ChooseFolder(dialogs_, Q(messages_.Get(Msg::MS_SelDir)), folder, this))
        RzButtonEdit1->setText(folder);
}

// Checks in order and shows only the first failure, keeping the dialog open: ICO needs a checked
// size, other formats need both boxes filled and at least 1, and every format needs an existing
// folder; with no format selected only the folder is checked.
void FrmExport::RzButton1Click() {
    const int format = RzComboBox1->currentIndex();
    QString message;
    if (format == 0 && BuildSizeString().find('1') == std::string::npos) {
        message = Q(messages_.Get(Msg::MS_Check_1));
    } else if (format > 0 && (RzSpinEdit1->Text().trimmed().isEmpty() ||
                              RzSpinEdit2->Text().trimmed().isEmpty() || RzSpinEdit1->Value() < 1 ||
                              RzSpinEdit2->Value() < 1)) {
        message = Q(messages_.Get(Msg::MS_Check_2));
    } else if (!FolderExists(PathBytes(RzButtonEdit1->text()))) {
        message = "\"" + RzButtonEdit1->text() + "\"\r\n" + Q(messages_.Get(Msg::MS_Check_3));
    }
    if (!message.isEmpty()) {
        dialogs_.ShowInformation(this, Q(messages_.Get(Msg::MS_Info)), message);
        return;
    }
    RzButton1->setFocus();
    accept();
}

// Nothing happens for no row, or for the row last drawn unless forced after a change of steps.
void FrmExport::ShowSample(int row, bool force) {
    if (row < 0 || (!force && row == lastSampleRow_)) return;
    lastSampleRow_ = row;
    const int s = IconSizes[static_cast<std::size_t>(row)];
    ImageHolder& view = ImageEnView1->Holder();
    ImageEnView1->setUpdatesEnabled(false);
    // Whatever path leaves this method, the destructor turns updates back on and repaints.
    struct Resume {
        QWidget* w;
        ~Resume() {
            w->setUpdatesEnabled(true);
            w->update();
        }
    } resume{ImageEnView1};
    IconSteps steps;
    steps.Transparent = RzCheckBox1->isChecked();
    steps.Fill = ColorToTriple(static_cast<ColorValue>(gradualColor_));
    // The sample uses a fast linear resize, where IconSteps defaults to Hermite.
    steps.Filter = ResampleFilter::rfFastLinear;
    // Made aside, so that a sample that cannot be had leaves the view as it was.
    ImageHolder sample;
    if (!PrepareEntryIcon(sourceFile_, sourceIconIndex_, s, steps, sample)) return;
    // Only the image is replaced and the selection cleared; the view's file parameters stay.
    view.Image = std::move(sample.Image);
    view.Selection.clear();
    ++samplesDrawn_;
}

void FrmExport::setVisible(bool visible) {
    if (visible && !placed_) {
        placed_ = true;
        // Centred on the screen, wherever the main window stands; placed before the window is
        // mapped, so that the window system and Qt agree on where it is from the start.
        QScreen* screen =
            parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
        // Without a screen the dialog stays where it is. On a 1920×1040 area the top-left becomes
        // (724, 355).
        if (screen) {
            const QRect area = screen->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
    }
    QDialog::setVisible(visible);
}

// closed_ makes the shadow release and settings save happen once, however the dialog ends, Cancel
// and the close button included.
void FrmExport::done(int result) {
    if (!closed_) {
        closed_ = true;
        shadow_.reset();
        SaveExportSettings();
    }
    QDialog::done(result);
}

void FrmExport::LabelMoveMouseDown(const QPoint& globalPos) {
    drag_->Start(globalPos);
}

// Each time the dialog becomes active its position is synced with the window system.
void FrmExport::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        SyncPositionWithWindowSystem(this);
}

// A press on the title strip starts the drag and is consumed; all other events go to QDialog.
bool FrmExport::eventFilter(QObject* watched, QEvent* event) {
    if (watched == LabelMove && event->type() == QEvent::MouseButtonPress) {
        LabelMoveMouseDown(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Returns false on Cancel, leaving options untouched; Prepare runs after the language table, so
// its title replaces any translated caption for Label7.
bool ShowExportDialog(const std::string& appFolder, const MessageCatalogue& messages,
                      DialogService& dialogs, const QString& title, const std::string& sourceFile,
                      int sourceIconIndex, ExportOptions& options, QWidget* parent) {
    FrmExport dialog(appFolder, messages, dialogs, parent);
    ApplyDialogLanguage(dialog.BuildComponentTable(), appFolder, kChineseLanguage);
    dialog.Prepare(title, sourceFile, sourceIconIndex);
    if (dialogs.ExecDialog(dialog) != QDialog::Accepted) return false;
    options = dialog.Result();
    return true;
}

}  // namespace gw
