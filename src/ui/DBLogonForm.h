#pragma once
// The logon form of one database side: the recent-logon list, the kind's own
// fields (drawn by TMsSqlLogonForm and TDBFLogonForm), the connect button and
// a status line. Connecting validates the fields, copies them into the side's
// logon option, opens the connection (through the SSH tunnel when asked) and
// remembers the logon in the history. The form works on the TDBLogon it is
// given and does not own it. Main thread only; failures are shown to the user
// and leave the connection closed.

#include <QWidget>
#include <string>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kalverin {

class TDBLogon;
class TDBLogonOption;

enum class TFormUseMode { fumConfig, fumSingleLogon, fumMultiLogon, fumSwitchLogon };

class TDBLogonForm : public QWidget {
    Q_OBJECT
public:
    TDBLogonForm(TDBLogon& logon, QWidget* parent = nullptr);

    TDBLogon& Logon() const { return logon_; }
    TDBLogonOption& Option() const;
    std::string ProviderName() const;
    bool IsConnected() const;

    void SetUseMode(TFormUseMode mode);
    // "Source", "Dest" or empty: names the history value of the side's last logon.
    void SetSide(const std::string& side) { side_ = side; }

    // Fills the recent list and shows the side's last logon (or the first).
    void InitForm();
    // The connect button: true when the connection is open afterwards.
    bool Connect();
    // Connects again when the fields were changed since the last connect
    // (another database chosen from the list, say); true when connected.
    bool ConnectIfChanged();
    // Shows the connection's state in the status line.
    void RefreshStatus();
    // Shows the remembered logon `entry` in the fields.
    void LoadHistoryEntry(const std::string& entry);

signals:
    void connected();

protected:
    // Enter in a field connects this side (not in a settings dialog).
    void keyPressEvent(QKeyEvent* event) override;
    // Checks the fields; on failure returns the message and focuses the field.
    virtual bool ValidateInput(std::string& message) = 0;
    virtual void OptionToControls() = 0;
    virtual void ControlsToOption() = 0;
    // Called once the history is empty, to propose first values.
    virtual void ProposeDefaults() {}
    virtual std::string ExtraErrorText() const { return {}; }
    // The layout the kind's fields go into.
    QVBoxLayout* Body() const { return body_; }
    void SetStatus(const QString& text, const QColor& color);
    void OpenHelp();

private:
    // The fields' values, one per line: what a connect was made with.
    std::string FieldsText() const;

    TDBLogon& logon_;
    TFormUseMode mode_ = TFormUseMode::fumSingleLogon;
    std::string side_;
    QComboBox* recent_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* connect_ = nullptr;
    QPushButton* help_ = nullptr;
    bool filling_ = false;
    std::string connectedWith_;
};

}  // namespace kalverin
