#pragma once
// The upgrade window of one module: the operator's fields (MAC, module address, local address,
// firmware file, the MAC check option), the start button, the three-step bar with a text and an
// error mark per step, and a progress bar while the image is sent. Every decision and every
// step text comes from its upgrade procedure (TDevFwUp); the window only shows them.

#include <QDialog>
#include <array>

class ISubject_FwUp;
class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TDevFwUp;

/// The firmware file field of the upgrade windows ("cxButtonEditFile"): its trailing button
/// ("cxButtonEditFileButton") opens the file dialog, and a chosen file becomes its text.
QLineEdit *NewFirmwareFileEdit(QWidget *AParent);
/// The red hint above an upgrade window's fields (its caption set on a language switch).
QLabel *NewUpgradeHint(QWidget *AParent);

class TFrmDevFwUp : public QDialog {
    Q_OBJECT
public:
    /// A window over AOwner (centred on it, not modal) with its own procedure on the shared
    /// server APIFwUpSvr, which must outlive the window. Deleted when closed.
    TFrmDevFwUp(QWidget *AOwner, ISubject_FwUp *APIFwUpSvr);
    ~TFrmDevFwUp() override;

    /// Fills the fields, keeps the binding position and ticks "do not verify MAC" from the
    /// stored setting.
    void ParamInit(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp,
                   const QString &AsSvrIp, int AiBindingIndex);
    /// The start button: starts with what the fields say. False when the start was refused
    /// (invalid input, the module's address taken by another window, the server not started).
    bool cxButtonStartUpClick();
    /// The module address the window is for: the one it last started with, or the one it was
    /// opened for.
    QString GetDevIp() const;
    /// Re-captions the controls and the steps in the current language.
    void Retranslate();

    TDevFwUp *Procedure() const { return FUp; }
    /// The step's text as shown, and whether its error mark shows (for the window's users and
    /// tests).
    QString StepCaption(int AiStep) const;
    bool StepErrorShown(int AiStep) const;

protected:
    /// Closing by the title bar and by Escape: the window leaves the server at once.
    void closeEvent(QCloseEvent *AEvent) override;
    void done(int AiResult) override;

private:
    void FormCreate();
    void BuildStepBar(QWidget *AParent, QBoxLayout *ALayout);
    void ShowStep(int AiStep);
    void OnEnableChanged(bool AbEnable);
    void OnProgress(qint64 AiSent, qint64 AiTotal);
    void cxComboBoxLoIpMouseDown();
    void cxButtonEditFilePropertiesChange();
    void ShowFileHint();

    TDevFwUp *FUp;
    int FiBindingIndex = -1;
    QLabel *cxLabelHint = nullptr;
    QLabel *cxLabelDevMac = nullptr;
    QLineEdit *cxTextEditDevMac = nullptr;
    QLabel *cxLabelDevIp = nullptr;
    QLineEdit *cxTextEditDevIp = nullptr;
    QLabel *cxLabelLoIp = nullptr;
    QComboBox *cxComboBoxLoIp = nullptr;
    QLabel *cxLabelFile = nullptr;
    QLineEdit *cxButtonEditFile = nullptr;
    QCheckBox *cxCheckBoxNoChkMac = nullptr;
    QPushButton *cxButtonStartUp = nullptr;
    std::array<QLabel *, 3> FStepLabels{};
    std::array<QLabel *, 3> FStepMarks{};
    QProgressBar *FProgress = nullptr;
};
