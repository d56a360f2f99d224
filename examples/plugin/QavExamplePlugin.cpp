// An example QavCfg plug-in: "Example terminal" in the device menu and on the perform toolbar.
// Its window shows the module it was opened for, sends a typed command to it ("Str"), writes
// a line into the main log ("Log") and lists every text the module sends.

#include "qavcfg/QavPlugin.h"
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace {

/// The plug-in's window for one module.
class TExampleWindow : public QDialog, public IQavNotifyHandler {
public:
    // Each label row is made only for keys the device's parameters contain, and the window
    // subscribes to the module's "<MAC>/Dev2Dll" channel so HandleNotify receives the module's
    // texts.
    TExampleWindow(IQavNotifyManager *ANotifier, const TQavParams &ADevice, QWidget *AParent)
        : QDialog(AParent), FNotifier(ANotifier), FMac(ADevice.Value(QStringLiteral("MAC"))) {
        setObjectName(QStringLiteral("frmExamplePlugin"));
        setWindowTitle(QStringLiteral("Example terminal - %1").arg(FMac));
        auto *form = new QFormLayout;
        for (const char *key : {"IP", "Name", "MAC", "Ver", "BindIP"}) {
            const QString name = QString::fromLatin1(key);
            if (!ADevice.Has(name))
                continue;
            auto *value = new QLabel(ADevice.Value(name), this);
            value->setObjectName(QStringLiteral("lblExample") + name);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            form->addRow(name + QLatin1Char(':'), value);
        }
        FEdit = new QLineEdit(QStringLiteral("AT+VER"), this);
        FEdit->setObjectName(QStringLiteral("edtExampleSend"));
        auto *send = new QPushButton(QStringLiteral("Send"), this);
        send->setObjectName(QStringLiteral("btnExampleSend"));
        send->setDefault(true);
        auto *row = new QHBoxLayout;
        row->addWidget(FEdit, 1);
        row->addWidget(send);
        FReceived = new QPlainTextEdit(this);
        FReceived->setObjectName(QStringLiteral("memExampleReceived"));
        FReceived->setReadOnly(true);
        FReceived->setPlaceholderText(QStringLiteral("Texts from the module appear here"));
        auto *close = new QPushButton(QStringLiteral("Close"), this);
        close->setObjectName(QStringLiteral("btnExampleClose"));
        auto *layout = new QVBoxLayout(this);
        layout->addLayout(form);
        layout->addLayout(row);
        layout->addWidget(new QLabel(QStringLiteral("Received:"), this));
        layout->addWidget(FReceived, 1);
        layout->addWidget(close, 0, Qt::AlignRight);
        resize(420, 320);
        connect(send, &QPushButton::clicked, this, &TExampleWindow::SendTyped);
        connect(close, &QPushButton::clicked, this, &QDialog::accept);
        // The id is kept in FRcvId so the destructor unsubscribes exactly this subscription, which
        // means FNotifier must still be valid when the window is destroyed.
        FRcvId = FNotifier->IdByName(FMac + QStringLiteral("/Dev2Dll"));
        FNotifier->Subscribe(FRcvId, this);
    }
    ~TExampleWindow() override { FNotifier->Unsubscribe(FRcvId, this); }

    // Only the first value of a notification is shown, trimmed of surrounding blanks, and a
    // notification with no values is ignored.
    void HandleNotify(int, const TQavParams &AParams) override {
        if (AParams.Count() > 0)
            FReceived->appendPlainText(AParams.Value(0).trimmed());
    }

private:
    // Both messages go to the "Dll2Dev/<MAC>" channel in order: first "Log", whose text describes
    // the send for the main log, then "Str", which carries the command with CR LF appended. For
    // example, typing " AT+VER " sends "AT+VER\r\n". A command that is blank after trimming sends
    // nothing.
    void SendTyped() {
        const QString command = FEdit->text().trimmed();
        if (command.isEmpty())
            return;
        const int id = FNotifier->IdByName(QStringLiteral("Dll2Dev/") + FMac);
        FNotifier->Send(
            id, TQavParams{{QString(), QStringLiteral("Log")},
                           {QString(),
                            QStringLiteral("Example terminal sends %1 to %2").arg(command, FMac)}});
        FNotifier->Send(id, TQavParams{{QString(), QStringLiteral("Str")},
                                       {QString(), command + QStringLiteral("\r\n")}});
    }

    IQavNotifyManager *FNotifier;
    QString FMac;
    // The value stays -1 until the constructor sets the subscription id.
    int FRcvId = -1;
    QLineEdit *FEdit;
    QPlainTextEdit *FReceived;
};

/// One entry point (menu entry or toolbar button) that opens the window.
class TExampleForm : public IQavFormService {
public:
    // Two of these exist, one for the menu and one for the toolbar; an empty AsButtonName leaves
    // "Name" out of the GetMessage reply.
    TExampleForm(IQavHost *AHost, const QString &AsName, const QString &AsButtonName)
        : FHost(AHost), FName(AsName), FButtonName(AsButtonName) {}

    QString Name() const override { return FName; }
    bool IsReady() override { return true; }
    // Messages are dispatched on the "@" value. "GetMessage" fills AOut with the caption, and the
    // button name when there is one, but only if AOut is non-null. "SetMessage" stores all
    // incoming parameters as the device to show. Any other message is ignored.
    void Message(const TQavParams &AIn, TQavParams *AOut) override {
        const QString message = AIn.Value(QStringLiteral("@"));
        if (message == QLatin1String("GetMessage") && AOut) {
            AOut->Add(QStringLiteral("Caption"), QStringLiteral("Example terminal"));
            if (!FButtonName.isEmpty())
                AOut->Add(QStringLiteral("Name"), FButtonName);
        } else if (message == QLatin1String("SetMessage")) {
            FDevice = AIn;
        }
    }
    // The window is built on the stack from the parameters of the last SetMessage and runs
    // modally. Clearing FDevice afterwards means a later ShowModal with no new SetMessage opens a
    // window whose form has no rows. The window's destructor unsubscribes when this scope ends.
    void ShowModal() override {
        TExampleWindow window(FHost->Notifier(), FDevice, FHost->Window());
        window.exec();
        FDevice.Clear();
    }

private:
    IQavHost *FHost;
    QString FName;
    QString FButtonName;
    TQavParams FDevice;
};

} // namespace

class TExamplePlugin : public QObject, public IQavPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IQavPlugin_iid)
    Q_INTERFACES(IQavPlugin)
public:
    // The plug-in owns both forms through unique_ptr and hands the host raw pointers, so the
    // registered services stay valid only while this plug-in object lives.
    void Register(IQavHost *AHost) override {
        FMenuForm = std::make_unique<TExampleForm>(AHost, QStringLiteral("ExampleMenu"), QString());
        FToolForm = std::make_unique<TExampleForm>(AHost, QStringLiteral("ExampleTool"),
                                                   QStringLiteral("btnExamplePlugin"));
        AHost->AddService(QStringLiteral("/Services/Form/DevPopupMenu"), FMenuForm.get());
        AHost->AddService(QStringLiteral("/Services/Form/DevParamToolBar"), FToolForm.get());
    }

private:
    std::unique_ptr<TExampleForm> FMenuForm;
    std::unique_ptr<TExampleForm> FToolForm;
};

#include "QavExamplePlugin.moc"
