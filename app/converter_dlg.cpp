#include "app/converter_dlg.h"

#include <QEvent>
#include <QLabel>

#include "app/about_dlg.h"
#include "encoder/brightness.h"
#include "app/file_drop.h"
#include "app/platform/command_ids.h"
#include "app/platform/dialog_units.h"
#include "app/platform/template_layout.h"
#include "app/quantiser_value.h"
#include "app/resources.h"
#include "app/value_slider.h"

namespace ruvelo::app {

long Atol(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    return std::atol(bytes.constData());
}

QString InfoText(int value) { return QString::asprintf("%d ", value); }

namespace {

// The least room, in pixels, between a control and its group's contents edge.
constexpr int kFrameMargin = 2;

// Image i of each list belongs to the toolbar's i-th button: Open picture, Generate, About.
constexpr int kEnabledImages[] = {IDR_OPEN, IDR_GENERATE, IDR_ABOUT};
constexpr int kDisabledImages[] = {IDR_OPEN_DISABLED, IDR_GENERATE_DISABLED, IDR_ABOUT};

// A child that lets its owner paint in the owner's coordinates, and lets the mouse through.
class PaintSurface : public QWidget {
public:
    PaintSurface(QWidget* owner, std::function<void(QPainter&)> paint) : QWidget(owner), m_paint(std::move(paint)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.translate(-pos());
        m_paint(painter);
    }

private:
    std::function<void(QPainter&)> m_paint;
};

}  // namespace

CConverterDlg::CConverterDlg(DialogServices& services, QWidget* parent)
    : QDialog(parent), m_nBrightness(kDefaultBrightness), m_services(services) {
    EnsureResources();
    QuantiserValue = kDefaultQuantiser;
    m_hIcon = QIcon(QStringLiteral(":/icons/ruvelo-32.png"));
    for (const int size : {16, 48, 64, 128, 256}) m_hIcon.addFile(QStringLiteral(":/icons/ruvelo-%1.png").arg(size));
    // The controls first: the images are blended over the Commands box.
    CreateControls();
    for (CBlendedImageList* list : {&m_imageList, &m_largeImageList}) {
        for (const int id : kEnabledImages) list->AddImage(id);
    }
    for (CBlendedImageList* list : {&m_disabledImageList, &m_largeDisabledImageList}) {
        for (const int id : kDisabledImages) list->AddImage(id);
    }
    OnInitDialog();
}

CConverterDlg::~CConverterDlg() = default;

// Controls in template order, which is also their tab order. Positions are
// in dialog units of the dialog's font.
void CConverterDlg::CreateControls() {
    setWindowTitle(tr("Ruvelo"));
    setAcceptDrops(true);
    const DialogUnits units(font());
    TemplateLayout layout(units, kFrameMargin);
    auto place = [&](QWidget* widget, int id, int x, int y, int w, int h) {
        layout.Add(widget, QRect(x, y, w, h));
        if (id != 0) m_controls.insert(id, widget);
        return widget;
    };
    auto group = [&](int id, const QString& title, int x, int y, int w, int h) {
        auto* box = new QGroupBox(title, this);
        place(box, id, x, y, w, h);
        return box;
    };
    auto label = [&](const QString& text, int x, int y, int w, int h) {
        auto* widget = new QLabel(text, this);
        place(widget, 0, x, y, w, h);
        return widget;
    };
    auto infoEdit = [&](int id, const QString& name, int x, int y) {
        auto* edit = new QLineEdit(this);
        edit->setReadOnly(true);
        edit->setAlignment(Qt::AlignRight);
        edit->setAccessibleName(name);
        place(edit, id, x, y, 43, 12);
        return edit;
    };

    QGroupBox* commands = group(IDC_COMMANDS, tr("Commands"), 7, 3, 306, 32);
    commands->setFocusPolicy(Qt::ClickFocus);
    group(IDC_PREVIEW, tr("Preview"), 7, 36, 220, 157);
    group(IDC_INFORMATION, tr("Information"), 232, 36, 81, 157);
    label(tr("Width:"), 239, 50, 23, 10);
    label(tr("Height:"), 239, 65, 24, 10);
    label(tr("Planes:"), 239, 80, 24, 10);
    label(tr("BPP:"), 239, 95, 20, 10);
    m_widthEdit = infoEdit(IDC_WIDTH, tr("Width"), 265, 49);
    m_heightEdit = infoEdit(IDC_HEIGHT, tr("Height"), 265, 64);
    m_planesEdit = infoEdit(IDC_PLANES, tr("Planes"), 265, 79);
    m_bppEdit = infoEdit(IDC_BPP, tr("Bits per pixel"), 265, 93);
    ShadeReadOnlyFields();

    // 2, the finest quantiser, sits at the top next to "High".
    m_qualitySlider = new ValueSlider(Qt::Vertical, tr("Quality"), this);
    m_qualitySlider->setInvertedAppearance(true);
    m_qualitySlider->setInvertedControls(true);
    m_qualitySlider->setAccessibleDescription(tr("Quantiser from 2 (high quality) to 62 (low quality)"));
    place(m_qualitySlider, IDC_QUALITY, 276, 120, 18, 61);
    group(IDC_QUALITY_GROUP, tr("Quality"), 237, 109, 70, 79);
    label(tr("High"), 245, 124, 29, 10);
    label(tr("Low"), 246, 170, 29, 10);

    m_brightnessSlider = new ValueSlider(Qt::Horizontal, tr("Brightness"), this);
    place(m_brightnessSlider, IDC_BRIGHTNESS, 238, 16, 63, 11);
    group(0, tr("Brightness"), 232, 8, 78, 24);
    group(0, tr("Palette file"), 66, 8, 161, 24);
    m_paletteEdit = new FileDropEdit(this);
    m_paletteEdit->setAccessibleName(tr("Palette file"));
    place(m_paletteEdit, IDC_PALETTE_FILE, 71, 17, 112, 10);
    auto* browse = new QPushButton(tr("Browse..."), this);
    browse->setAutoDefault(false);
    place(browse, IDC_BROWSE, 186, 17, 37, 11);

    // Where the style's frames leave less room than the template, what they
    // hold moves down, and the boxes and the dialog grow.
    layout.Apply();
    setFixedSize(units.X(320), layout.Y(200));

    // The picture is drawn above the Preview box, whose frame style may shade its inside.
    m_previewSurface = new PaintSurface(this, [this](QPainter& painter) { OnPaint(painter); });
    m_previewSurface->setObjectName(QStringLiteral("previewSurface"));
    m_previewSurface->setGeometry(GetDlgItem(IDC_PREVIEW)->geometry());

    // Group boxes drawn after a control would hide it: keep controls on top.
    for (QWidget* control : {static_cast<QWidget*>(m_qualitySlider), static_cast<QWidget*>(m_brightnessSlider)}) {
        control->raise();
    }
    commands->installEventFilter(this);  // for its palette changes
    connect(m_brightnessSlider, &QSlider::valueChanged, this, &CConverterDlg::OnHScroll);
    connect(browse, &QPushButton::clicked, this, &CConverterDlg::OnBrowsePalette);
}

void CConverterDlg::OnInitDialog() {
    UpdateData(false);
    // There is no system menu to extend on this platform: About stays on the toolbar.
    setWindowIcon(m_hIcon);
    CreateToolBar();
    m_qualitySlider->setRange(kMinQuantiser, kMaxQuantiser);
    GetDlgItem(IDC_COMMANDS)->setFocus();
    m_brightnessSlider->setRange(kMinBrightness, kMaxBrightness);
    // A page is a fifth of the range, so a click beside the thumb never
    // jumps from end to end (Qt's 10 is all of Brightness).
    for (QSlider* slider : {m_qualitySlider, m_brightnessSlider}) {
        slider->setPageStep((slider->maximum() - slider->minimum()) / 5);
    }
    m_idleHook = new IdleHook([this] { OnKickIdle(); }, this);
}

void CConverterDlg::DoDataExchange(const DataExchange& dx) {
    DDX_Text(dx, m_heightEdit, m_strHeight);
    DDX_Text(dx, m_widthEdit, m_strWidth);
    DDX_Text(dx, m_planesEdit, m_strPlanes);
    DDX_Text(dx, m_bppEdit, m_strBpp);
    DDX_Slider(dx, m_brightnessSlider, m_nBrightness);
    DDX_Slider(dx, m_qualitySlider, QuantiserValue);
    DDX_Text(dx, m_paletteEdit, m_strPaletteFile);
}

void CConverterDlg::UpdateData(bool saveAndValidate) { DoDataExchange(DataExchange{saveAndValidate}); }

void CConverterDlg::CreateToolBar() {
    m_toolBar = new CDialogToolBar(this, *this);
    m_toolBar->setObjectName(QStringLiteral("toolbar"));
    m_toolBar->AddButton(ID_FILE_OPEN)->setShortcut(QKeySequence::Open);
    m_toolBar->AddButton(ID_FILE_SAVE)->setShortcut(QKeySequence::Save);
    m_toolBar->addSeparator();
    m_toolBar->AddButton(ID_ABOUT);
    AttachImages();
    // Only as wide as its buttons, so the palette and brightness controls
    // beside it inside the Commands box stay reachable by the mouse. Level
    // with the palette field, as at 20, 24 pixels in the template's own
    // font, and inside the Commands box whatever the style's frame.
    const QSize size = m_toolBar->sizeHint();
    const QWidget* commands = GetDlgItem(IDC_COMMANDS);
    const QRect inside = commands->contentsRect().translated(commands->pos()).adjusted(kFrameMargin, kFrameMargin, 0, 0);
    const int top = std::max(inside.top(), m_paletteEdit->geometry().center().y() - size.height() / 2);
    m_toolBar->setGeometry(std::max(20, inside.left()), top, size.width(), size.height());
    m_toolBar->show();
}

// Image i of each list belongs to the i-th button; the large lists serve
// high-density screens. A hovered or pressed button is drawn on the style's
// own panel, shaded unlike the box: its images keep their transparency.
void CConverterDlg::AttachImages() {
    if (m_toolBar == nullptr) return;
    int index = 0;
    for (QAction* action : m_toolBar->actions()) {
        if (action->isSeparator()) continue;
        QIcon icon;
        auto add = [&](const CBlendedImageList& list, QIcon::Mode mode) {
            if (index < list.Images().size()) icon.addPixmap(list.Images()[index], mode);
        };
        add(m_imageList, QIcon::Normal);
        add(m_largeImageList, QIcon::Normal);
        add(m_disabledImageList, QIcon::Disabled);
        add(m_largeDisabledImageList, QIcon::Disabled);
        for (const bool large : {false, true}) {
            if (index >= std::ssize(kEnabledImages)) break;
            const QImage onPanel = BuildTransparentBitmap({kEnabledImages[index], large}, LoadRawResource);
            if (!onPanel.isNull()) icon.addPixmap(QPixmap::fromImage(onPanel), QIcon::Active);
        }
        action->setIcon(icon);
        ++index;
    }
}

// What the Commands box draws inside its frame, which the style may shade.
QRgb CConverterDlg::ToolBarBackground() {
    QWidget* commands = GetDlgItem(IDC_COMMANDS);
    const QImage inside = commands->grab(commands->contentsRect()).toImage();
    return inside.pixel(inside.rect().center());
}

// Read-only fields on the dialog's colour, as the platform draws them, so
// they do not look editable.
void CConverterDlg::ShadeReadOnlyFields() {
    QPalette shaded = palette();
    shaded.setBrush(QPalette::Base, shaded.window());
    for (QLineEdit* edit : {m_widthEdit, m_heightEdit, m_planesEdit, m_bppEdit}) edit->setPalette(shaded);
}

void CConverterDlg::OnSysColorChange() {
    ShadeReadOnlyFields();
    for (CBlendedImageList* list : {&m_imageList, &m_disabledImageList, &m_largeImageList, &m_largeDisabledImageList}) {
        list->Rebuild();
    }
    AttachImages();
}

// The images are blended over the Commands box, which takes a new palette
// after the dialog: rebuild when it has.
bool CConverterDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == GetDlgItem(IDC_COMMANDS) && event->type() == QEvent::PaletteChange) OnSysColorChange();
    return QDialog::eventFilter(watched, event);
}

void CConverterDlg::OnKickIdle() {
    if (m_toolBar != nullptr) m_toolBar->OnIdleUpdateCmdUI(true);
}

void CConverterDlg::OnHScroll() { UpdateData(true); }

void CConverterDlg::accept() {}

void CConverterDlg::OnAbout() {
    CAboutDlg about(m_hIcon);
    about.exec();
}

void CConverterDlg::OnUpdateGenerate(CCmdUI& cmdUI) { cmdUI.Enable(m_pPicture.has_value()); }

bool CConverterDlg::OnCommand(int id) {
    switch (id) {
    case ID_FILE_OPEN: OnOpenPicture(); return true;
    case ID_FILE_SAVE:
        // A shortcut can arrive before the idle pass has disabled the button.
        if (m_pPicture) OnGenerate();
        return true;
    case ID_ABOUT: OnAbout(); return true;
    default: return false;  // F1 asks for nothing: there is no help file
    }
}

bool CConverterDlg::HasCommandHandler(int id) const {
    return id == ID_FILE_OPEN || id == ID_FILE_SAVE || id == ID_ABOUT;
}

bool CConverterDlg::OnUpdateCommandUI(CCmdUI& cmdUI) {
    if (cmdUI.Id() != ID_FILE_SAVE) return false;
    OnUpdateGenerate(cmdUI);
    return true;
}

void CConverterDlg::Message(const QString& text, MessageIcon icon, const QString& details) {
    m_services.MessageBox(this, text, icon, details);
}

}  // namespace ruvelo::app
