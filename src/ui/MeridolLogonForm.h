#pragma once
// The combined logon dialog ("Kalverin Logon"): one tab per database side,
// each holding that side's logon form, and "Ok" that closes the dialog only
// once both sides are connected. The forms belong to the dialog; the logons
// they work on do not.

#include <QDialog>

class QTabWidget;

namespace kalverin {

class TDBLogonForm;
class TDBLogon;

class TMeridolLogonForm : public QDialog {
    Q_OBJECT
public:
    TMeridolLogonForm(TDBLogon& source, TDBLogon& dest, QWidget* parent = nullptr);

    TDBLogonForm* SourceForm() const { return source_; }
    TDBLogonForm* DestForm() const { return dest_; }
    QTabWidget* Tabs() const { return tabs_; }
    bool BothConnected() const;

    // The "Ok" button: accepts when both sides are connected, otherwise
    // shows the first unconnected side and says so.
    void CheckAndAccept();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TDBLogonForm* MakeForm(TDBLogon& logon, const char* side);

    QTabWidget* tabs_ = nullptr;
    TDBLogonForm* source_ = nullptr;
    TDBLogonForm* dest_ = nullptr;
};

// Makes the logon form of a logon's database kind.
TDBLogonForm* CreateLogonForm(TDBLogon& logon, QWidget* parent = nullptr);

}  // namespace kalverin
