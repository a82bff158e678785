#pragma once
// The main dialog: the controls of the test tool's template, laid out in
// dialog units, and the glue from button clicks to TorvaneCommands.

#include "torvane/encoder_library.h"
#include "torvane/torvane_commands.h"

#include <QDialog>
#include <QIcon>

#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class CTorvaneDlg : public QDialog {
    Q_OBJECT
public:
    // Template 102.
    static constexpr int IDD = 102;

    explicit CTorvaneDlg(QWidget* parent = nullptr);
    // For tests: any library in place of the one found by the loader.
    CTorvaneDlg(std::unique_ptr<EncoderLibrary> library, QWidget* parent = nullptr);
    ~CTorvaneDlg() override;

    // Loads the library and shows the fields; runs once, before the dialog
    // first appears (exec does it by itself).
    void OnInitDialog();
    int exec() override;

    const TorvaneFields& fields() const { return m_commands.fields(); }
    // The "关于 Torvane(&A)..." entry.
    void OnAbout();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
#ifdef _WIN32
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
#endif

private:
    class Exchange;

    void buildControls();
    // The data exchange of the nine fields, one direction each.
    void showFields(const TorvaneFields& fields);
    void saveFields(TorvaneFields& fields) const;

    std::unique_ptr<EncoderLibrary> m_hEncoderLib;
    QIcon m_hIcon;
    std::unique_ptr<Exchange> m_exchange;
    TorvaneCommands m_commands;
    bool m_initialised = false;

    QLineEdit* m_editCardNo = nullptr;
    QLineEdit* m_editReadData = nullptr;
    QLineEdit* m_editWriteData = nullptr;
    QLineEdit* m_editPowerRecord = nullptr;
    QPlainTextEdit* m_editRecordList = nullptr;
    QLineEdit* m_editRoomNo = nullptr;
    QLabel* m_staticRecordCount = nullptr;
    QLineEdit* m_editDoorRecord = nullptr;
    QLineEdit* m_editExtraRecord = nullptr;
};
