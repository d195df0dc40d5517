// Converter dialog: the main window, with the toolbar, preview, information fields, sliders and palette field.
#pragma once

#include <QDialog>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QMap>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <optional>

#include "app/blended_image_list.h"
#include "app/dialog_toolbar.h"
#include "app/platform/data_exchange.h"
#include "app/platform/dialog_services.h"
#include "picture/picture_file.h"
#include "app/platform/idle_hook.h"

namespace ruvelo::app {

// Control ids of the main dialog's template.
enum ControlId {
    IDC_COMMANDS = 1000,
    IDC_PREVIEW = 1001,
    IDC_INFORMATION = 1002,
    IDC_WIDTH = 1007,
    IDC_HEIGHT = 1008,
    IDC_PLANES = 1009,
    IDC_BPP = 1010,
    IDC_QUALITY = 1011,
    IDC_QUALITY_GROUP = 1012,
    IDC_BRIGHTNESS = 1016,
    IDC_PALETTE_FILE = 1017,
    IDC_BROWSE = 1018,
};

// The RAW button images (res/buttons/).
enum ButtonImageId {
    IDR_ABOUT = 129,
    IDR_OPEN = 130,
    IDR_OPEN_DISABLED = 131,
    IDR_GENERATE = 132,
    IDR_GENERATE_DISABLED = 133,
};

class CConverterDlg : public QDialog, public CommandTarget {
    Q_OBJECT

public:
    explicit CConverterDlg(DialogServices& services, QWidget* parent = nullptr);
    ~CConverterDlg() override;

    // Opens `path` as Open picture does once its file dialog has chosen it.
    void LoadPicture(const QString& path);

    // The handlers of the dialog's commands and notifications.
    void OnOpenPicture();
    void OnGenerate();
    void OnBrowsePalette();
    void OnAbout();
    void OnHScroll();
    void OnKickIdle();
    void OnSysColorChange();
    void OnUpdateGenerate(CCmdUI& cmdUI);
    // Draws the picture into the preview area; `painter` works in the dialog's coordinates.
    void OnPaint(QPainter& painter);

    // Moves every bound value between controls and members.
    void UpdateData(bool saveAndValidate);

    QWidget* GetDlgItem(int id) const { return m_controls.value(id); }
    CDialogToolBar* ToolBar() const { return m_toolBar; }
    bool HasPicture() const { return m_pPicture.has_value(); }
    const QImage* Picture() const { return m_pPicture ? &m_previewImage : nullptr; }

    // The inside of the Preview box, as the style lays it out, less 12 pixels each side.
    QRect PreviewArea() const;

    // CommandTarget
    bool OnCommand(int id) override;
    bool HasCommandHandler(int id) const override;
    bool OnUpdateCommandUI(CCmdUI& cmdUI) override;

    // Members bound to controls.
    QString m_strHeight;
    QString m_strWidth;
    QString m_strPlanes;
    QString m_strBpp;
    int m_nBrightness;
    QString m_strPaletteFile;
    QString m_strPicturePath;

protected:
    void DoDataExchange(const DataExchange& dx);
    void accept() override;  // Enter: the main dialog has no OK
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateControls();
    void OnInitDialog();
    void CreateToolBar();
    void AttachImages();
    QRgb ToolBarBackground();
    void ShadeReadOnlyFields();
    void SetInformation(const QString& width, const QString& height, const QString& planes, const QString& bpp);
    void Message(const QString& text, MessageIcon icon, const QString& details = {});

    DialogServices& m_services;
    QIcon m_hIcon;
    // The toolbar sits on the Commands box's fill, which the style may shade.
    BackgroundColour m_toolBarBackground = [this] { return ToolBarBackground(); };
    CBlendedImageList m_imageList{false, LoadRawResource, m_toolBarBackground};
    CBlendedImageList m_disabledImageList{false, LoadRawResource, m_toolBarBackground};
    CBlendedImageList m_largeImageList{true, LoadRawResource, m_toolBarBackground};  // the same images at 200 % scaling
    CBlendedImageList m_largeDisabledImageList{true, LoadRawResource, m_toolBarBackground};
    CDialogToolBar* m_toolBar = nullptr;
    std::optional<LoadedPicture> m_pPicture;
    QImage m_previewImage;  // a view of m_pPicture's pixels
    QMap<int, QWidget*> m_controls;
    QLineEdit* m_widthEdit = nullptr;
    QLineEdit* m_heightEdit = nullptr;
    QLineEdit* m_planesEdit = nullptr;
    QLineEdit* m_bppEdit = nullptr;
    QSlider* m_qualitySlider = nullptr;
    QSlider* m_brightnessSlider = nullptr;
    QLineEdit* m_paletteEdit = nullptr;
    IdleHook* m_idleHook = nullptr;
    QWidget* m_previewSurface = nullptr;
};

// The number at the start of a text, as atol reads it: leading white space,
// an optional sign, then digits up to the first other character; 0 if none.
long Atol(const QString& text);

// A number as the information fields show it: the value and one space.
QString InfoText(int value);

}  // namespace ruvelo::app
