#pragma once

// The key-media frame of the read-key, write-key and change-password dialogs: the key-medium types of the
// provider's key-media library as a tree, the devices of the selected type under it, what the library says of the
// type, and the medium's password. It calls only the library's two entry points and the type interface's
// operations 0 to 2 (release, device name, flags).

#include "nostrel/KeyMedia.h"

#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarvel {

class TImageLinkFrame;

// Flags of a key-medium type.
enum KeyMediaFlag : uint32_t
{
    kMediaRewritable = 0x1,
    kMediaNoAuthentication = 0x2,
    kMediaFullErasureOnly = 0x4,
    kMediaCanFormat = 0x8,
    kMediaElectronicKey = 0x10,
    kMediaSmartCard = 0x20,
    kMediaCryptoModule = 0x40,
    kMediaNetworkCryptoModule = 0x80,
    kMediaHardwareCSP = 0x100,
    kMediaHardwareRng = 0x400,
};

// The two switches that narrow the list, read anew on each call: on when present and non-zero under
// HKEY_LOCAL_MACHINE or else under HKEY_CURRENT_USER.
bool keyMediaSwitch(const char* name);
extern const char* const kKeyMediaSwitchesKey;

class TKeyMediaFrame : public QWidget
{
public:
    static constexpr int kMaxTypes = 32;
    static constexpr int kMaxDevices = 32;
    static constexpr int kPasswordLength = 63;

    // What a tree node stands for.
    struct NodeData
    {
        int typeIndex = 0;
        int deviceIndex = -1; // -1 on a type node
        bool noAuthentication = true;
        bool hardwareCSP = false;
        uint32_t flags = 0;
    };

    explicit TKeyMediaFrame(QWidget* parent = nullptr);
    ~TKeyMediaFrame() override;

    void Fill(ObelWrapper* obel, const KeyMediaSelection* initial);
    // Zeroes result, then the selected node's type and device and the password as code page 1251 text.
    void GetSelection(KeyMediaSelection* result) const;

    void TreeViewChange(QTreeWidgetItem* node);
    void RefreshButtonClick();
    void KSWTimerTimer();
    void FrameResize();

    static QString DescribeFlags(uint32_t flags);
    // The node image of the type at position, by its flags.
    static int typeImage(int position, uint32_t flags);
    static QList<QPixmap> nodeImages();

    static NodeData nodeData(const QTreeWidgetItem* node);
    QTreeWidgetItem* selectedNode() const;
    // True when a device node is selected.
    bool deviceSelected() const;
    // The node at a position counted over the tree's nodes in order; nullptr when there is none.
    QTreeWidgetItem* nodeAt(int position) const;

    // The containing dialog's handlers of the tree's change and of the refresh controls; they call the frame's own
    // first. Unset, the frame's own run.
    std::function<void(QTreeWidgetItem*)> onTreeChange;
    std::function<void()> onRefresh;
    // Called after the frame grew taller to show a long type or device name.
    std::function<void()> onGrow;

    QFrame* LeftPanel;
    QTreeWidget* TreeView;
    QMenu* PopupMenu;
    QAction* RefreshMenuItem;
    QLabel* InfoImage;
    QLabel* InfoLabel;
    QLabel* TypeTitleLabel;
    QLabel* TypeLabel;
    QLabel* NameTitleLabel;
    QLabel* NameLabel;
    QLabel* DescriptionLabel;
    QLabel* HardwareCSPImage;
    QLabel* HardwareCSPLabel;
    QFrame* SplitTopImage;
    QFrame* InfoSplit1Image;
    QFrame* SplitBottomImage;
    TImageLinkFrame* RefreshImageLinkFrame;
    QPushButton* RefreshButton;
    QLabel* PasswordLabel;
    QLineEdit* PasswordEdit;
    QLabel* KLWatcherPanel;
    QLabel* KSWarningImage;
    QLabel* KSLabel;
    QTimer* KSWTimer;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void treeChanged(QTreeWidgetItem* node);
    void refreshClicked();
    // The information column beside the tree, from its heading down to the line above the refresh link.
    QList<QWidget*> infoColumn() const;
    void setInfoVisible(bool visible);
    void setRefreshEnabled(bool enabled);
    void describe(const NodeData& data);
    void stackInfo();
    // Widens the tree to its widest type name in the running font, moving the information column and widening the
    // frame as far as that takes.
    void fitTreeToTypes();
    // Widens the frame to the information column's fixed texts in the running font.
    void widenToInfo();
    void selectInitial(const KeyMediaSelection* initial);
    void showProgress();
    QString typeName(int typeIndex) const;

    ObelWrapper* obel_ = nullptr;
    std::vector<std::string> typeNames_; // code page 1251, as the library gave them
    // The keyboard layout active when the frame was made; it stays empty where layouts cannot be forced.
    QString savedLayout_;
    bool filled_ = false;
    QList<QPixmap> images_;
};

} // namespace tarvel
