#pragma once
// The main window. It owns every control, the serial port `VCP`, the five timers and the
// program-wide records; its handlers are defined in the folder of their subsystem:
//   app/      start-up, log, port selection and connection, layout
//   link/     receive path, upload and read engines, firmware job
//   device/   identification and update decision
//   config/   editor, presets and rules, read-back, remote listing
//   id_log/   identifier log, code capture, match mark
//   update/   tool update check
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <span>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/road_events.h"
#include "app/work_area.h"
#include "device/device_info.h"
#include "link/transfer_job.h"
#include "platform/platform.h"

namespace orvel {

class UnitHistoryKeeper;
class DoctorContext;

// The tool's own version: 2.43, release letter A.
struct ToolVersionT {
    int32_t Major = 2;
    int32_t Minor = 43;
    int32_t Release = 'A';
};
constexpr ToolVersionT ToolVersion{};

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Builds the window with the given platform adapters and runs the start-up (FormCreate).
    explicit TForm1(const Platform& platform, QWidget* parent = nullptr);
    ~TForm1() override;

    // ---------------------------------------------------------------- header
    QGroupBox* GB_Header = nullptr;
    ClickLabel* L_Msg = nullptr;
    ClickLabel* L_Site = nullptr;
    QTextEdit* Log = nullptr;
    DropDownList* ComboBox1 = nullptr;
    SpeedButton* ButtonVCP = nullptr;
    PacedProgressBar* ProgressBar1 = nullptr;  // engines move it with SetPosition

    // ---------------------------------------------------------------- configuration editor
    QGroupBox* GB_Config = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr;
    QLabel *Label4 = nullptr, *Label5 = nullptr, *Label6 = nullptr;
    DropDownList *CB_PING = nullptr, *CB_A232 = nullptr, *CB_B232 = nullptr;
    SpeedButton* B_SetConfig = nullptr;
    SpeedButton* B_SetRotaval = nullptr;
    SpeedButton* B_SetDefaults = nullptr;
    SpeedButton* B_RemConfig = nullptr;

    QGroupBox *GB_VMX = nullptr, *GB_VCH = nullptr, *GB_RPX = nullptr, *GB_OSC = nullptr;
    QGroupBox *GB_BGL = nullptr, *GB_ACP = nullptr, *GB_ACN = nullptr;
    QGroupBox *GB_VMX_BZ = nullptr, *GB_VMX_EV = nullptr, *GB_VCH_BZ = nullptr, *GB_VCH_EV = nullptr;
    QGroupBox *GB_RPX_IN = nullptr, *GB_RPX_OUT = nullptr, *GB_OSC_IN = nullptr, *GB_OSC_OUT = nullptr;
    QGroupBox *GB_BGL_IN = nullptr, *GB_BGL_OUT = nullptr;

    // Field labels of the groups.
    QLabel *L_VMX = nullptr, *L_TVMX = nullptr, *L_VCH = nullptr, *L_TVCH = nullptr;
    QLabel *L_RPX = nullptr, *L_TRPX = nullptr, *L_TOSC = nullptr, *L_TOSC2 = nullptr;
    QLabel *L_XOSC = nullptr, *L_XOSC2 = nullptr, *L_VBGL = nullptr, *L_RBGL = nullptr;
    QLabel *L_TBGL = nullptr, *L_ACP = nullptr, *L_ACN = nullptr;

    QLineEdit *ED_VMX = nullptr, *ED_TVMX = nullptr, *ED_VCH = nullptr, *ED_TVCH = nullptr;
    QLineEdit *ED_RPX = nullptr, *ED_TRPX = nullptr, *ED_TOSC = nullptr, *ED_XOSC = nullptr;
    QLineEdit *ED_VBGL = nullptr, *ED_RBGL = nullptr, *ED_TBGL = nullptr;
    QLineEdit *ED_ACP = nullptr, *ED_ACN = nullptr;
    UpDown *UD_VMX = nullptr, *UD_TVMX = nullptr, *UD_VCH = nullptr, *UD_TVCH = nullptr;
    UpDown *UD_RPX = nullptr, *UD_TRPX = nullptr, *UD_TOSC = nullptr, *UD_XOSC = nullptr;
    UpDown *UD_VBGL = nullptr, *UD_RBGL = nullptr, *UD_TBGL = nullptr;
    UpDown *UD_ACP = nullptr, *UD_ACN = nullptr;

    QCheckBox *CB_BZ_VMX_IN = nullptr, *CB_BZ_VMX_OUT = nullptr, *CB_BZ_VMX_WH = nullptr;
    QCheckBox *CB_EV_VMX_IN = nullptr, *CB_EV_VMX_OUT = nullptr;
    QCheckBox *CB_BZ_VCH_IN = nullptr, *CB_BZ_VCH_OUT = nullptr, *CB_BZ_VCH_WH = nullptr;
    QCheckBox *CB_EV_VCH_IN = nullptr, *CB_EV_VCH_OUT = nullptr;
    QCheckBox *CB_BZ_RPX_IN = nullptr, *CB_BZ_RPX_OUT = nullptr, *CB_BZ_RPX_WH = nullptr;
    QCheckBox *CB_EV_RPX_IN = nullptr, *CB_EV_RPX_OUT = nullptr;
    QCheckBox *CB_BZ_OSC_IN = nullptr, *CB_BZ_OSC_OUT = nullptr, *CB_BZ_OSC_WH = nullptr;
    QCheckBox *CB_EV_OSC_IN = nullptr, *CB_EV_OSC_OUT = nullptr;
    QCheckBox *CB_BZ_BGL_IN = nullptr, *CB_BZ_BGL_OUT = nullptr, *CB_BZ_BGL_WH = nullptr;
    QCheckBox *CB_EV_BGL_IN = nullptr, *CB_EV_BGL_OUT = nullptr;
    QCheckBox *CB_BZ_ACP = nullptr, *CB_EV_ACP = nullptr, *CB_BZ_ACN = nullptr, *CB_EV_ACN = nullptr;

    // ---------------------------------------------------------------- production panel
    QCheckBox* Cb_Rotaval = nullptr;
    QCheckBox* Cb_COMAutoClose = nullptr;
    QGroupBox* GB_ReleaseMode = nullptr;
    QTextEdit* LogIdList = nullptr;
    ClickLabel* L_IdList = nullptr;
    ClickLabel* L_Clear = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    ClickLabel* Label7 = nullptr;
    QLineEdit* Edit1 = nullptr;
    ClickLabel* Label8 = nullptr;
    QLineEdit* Edit2 = nullptr;
    ClickLabel* Label0 = nullptr;

    // ---------------------------------------------------------------- hidden controls
    QPushButton* B_FwJump = nullptr;
    QPushButton* B_FwTx = nullptr;
    QPushButton* B_GetConfig = nullptr;
    QWidget* CppWebBrowser1 = nullptr;  // stands for the web control; the work is in Platform::web
    QGroupBox* GB_EBK = nullptr;
    QLabel *L_VEBK = nullptr, *L_REBK = nullptr, *L_TEBK = nullptr;
    QLineEdit *ED_VEBK = nullptr, *ED_REBK = nullptr, *ED_TEBK = nullptr;
    UpDown *UD_VEBK = nullptr, *UD_REBK = nullptr, *UD_TEBK = nullptr;
    QGroupBox *GB_EBK_IN = nullptr, *GB_EBK_OUT = nullptr;
    QCheckBox *CB_EV_EBK_IN = nullptr, *CB_BZ_EBK_IN = nullptr;
    QCheckBox *CB_EV_EBK_OUT = nullptr, *CB_BZ_EBK_OUT = nullptr;

    // ---------------------------------------------------------------- non-visual
    SerialPort& VCP;
    QTimer* Timer1 = nullptr;  // 500 ms, upload engine
    QTimer* Timer2 = nullptr;  // 50 ms one-shot, delayed port close
    QTimer* Timer3 = nullptr;  // 100 ms, read engine
    QTimer* Timer4 = nullptr;  // 1000 ms, tool update check
    QTimer* Timer5 = nullptr;  // 10 ms one-shot, start-up tidy-up
    // 0: plug with tick (open), 1: plug with cross (closed)
    std::array<QPixmap, 2> ImageList1;

    // ---------------------------------------------------------------- program-wide records
    ::orvel::TransferJob TransferJob;
    ::orvel::ErrorCounters ErrorCounters;
    ::orvel::DeviceInfo DeviceInfo;
    bool InfoHandled = false;
    std::array<uint8_t, kConfigImageBytes> WriteImage{};
    ::orvel::WorkArea WorkArea;
    uint8_t IdShift = 5;           // shift of MakeTransferId, 5..11
    uint32_t DeviationCount = 0;   // read-back
    uint8_t CapturePos = 0;        // code capture
    uint32_t LastLoggedId[3] = {0, 0, 0};
    bool IdLogged = false;         // LastLoggedId holds a unit: "none yet" is no identifier, not even 0 0 0
    int32_t LoggedIdCount = 0;
    int32_t UpdateTick = 0;        // update check

    // ---------------------------------------------------------------- start-up and log (app/)
    void FormCreate();
    // Start-up step: deletes the executables of older releases from the executable's folder
    // (through WorkArea.ExePath), silently, sparing the running executable.
    void DeleteOldExecutables();
    void Timer5Timer();
    // Adds `text` (CR LF starts a further line) in the log's current insertion colour.
    void AppendLog(const std::string& text);
    // Switches the log's insertion colour to red; nothing switches it back.
    void SetLogRed();
    void LogChange();
    // Lets pending window events run.
    void ProcessMessages();

    // ---------------------------------------------------------------- connection (app/)
    void ComboBox1DropDown();
    void ButtonVCPClick();
    void ButtonVCPState(bool open);
    void Timer2Timer();

    // ---------------------------------------------------------------- receive path (link/)
    void VCPRxChar(int Count);
    // Routes one well-formed frame; returns false when the receive event must end at once.
    bool DispatchFrame(uint8_t command, std::span<const uint8_t> payload);

    // ---------------------------------------------------------------- upload engine (link/)
    void TxInit();
    void Timer1Timer();
    void SendPackage();
    uint32_t MakeTransferId(uint32_t mask);
    void HandleAck(std::span<const uint8_t> payload);
    void HandleNack();

    // ---------------------------------------------------------------- read engine (link/)
    void B_GetConfigClick();
    void Timer3Timer();
    void RequestPackage();
    // Returns false when the receive event must end at once (reply too short).
    bool HandleReadReply(std::span<const uint8_t> payload);
    // From B_GetConfigClick until the image is complete or the read is given up; replies
    // outside it are not stored (a late duplicate must not restart the read-back).
    bool ReadRunning = false;

    // ---------------------------------------------------------------- firmware job (link/)
    void B_FwTxClick();
    void B_FwJumpClick();

    // ---------------------------------------------------------------- identification (device/)
    // Returns false when the receive event must end at once (operation mode).
    bool HandleInfoRecord(std::span<const uint8_t> payload);
    void HandleOperationModeNotice();

    // ---------------------------------------------------------------- configuration (config/)
    void B_SetConfigClick();
    void B_SetDefaultsClick();
    void B_SetRotavalClick();
    void B_RemConfigClick();
    void ReadBack();  // hand-over from the read engine once the image is complete
    // Leaves CB_PING, CB_A232 and CB_B232 without a selection, so that an image value in
    // no entry of its table leaves its list empty rather than showing an older choice.
    void ClearConfigLists();
    // Validates the editor's fields as "CONFIGURAR" does (a refused field shows its box and
    // empties its edit) and builds their image into `image`; false when a field is refused.
    bool BuildEditorImage(std::span<uint8_t, kConfigImageBytes> image);
    void CB_BZ_VMX_WHClick();
    void CB_BZ_VMX_INClick();
    void CB_BZ_VMX_OUTClick();
    void CB_BZ_VCH_WHClick();
    void CB_BZ_VCH_INClick();
    void CB_BZ_VCH_OUTClick();
    void CB_BZ_RPX_WHClick();
    void CB_BZ_RPX_INClick();
    void CB_BZ_RPX_OUTClick();
    void CB_BZ_OSC_WHClick();
    void CB_BZ_OSC_INClick();
    void CB_BZ_OSC_OUTClick();
    void CB_BZ_BGL_WHClick();
    void CB_BZ_BGL_INClick();
    void CB_BZ_BGL_OUTClick();

    // ---------------------------------------------------------------- production panel: identifier log and code match (id_log/)
    void LogUnitId(const ::orvel::DeviceInfo& info);
    // `key` is the virtual-key code; `shift`, `alt`, `ctrl` the held modifiers.
    void FormKeyDown(uint16_t key, bool shift, bool alt, bool ctrl);
    void Edit1Change();
    void Label7Click();
    void Label8Click();
    void Label0Click();
    void L_ClearClick();
    // Forgets a partly captured code: the next accepted key starts a new one.
    void DiscardPartialCode();

    // ---------------------------------------------------------------- files (app/file_commands.cpp, config/, id_log/)
    // The editor's context menu (a right click on GB_Config outside its edit boxes) and
    // the identifier list's; the configuration items also answer Ctrl+S and Ctrl+O
    // anywhere in the window. Each runs through RunAtTopLevel.
    QMenu* PM_Config = nullptr;
    QAction* MI_SaveConfigFile = nullptr;  // "Salvar configuração em arquivo..."
    QAction* MI_OpenConfigFile = nullptr;  // "Abrir configuração de arquivo..."
    QMenu* PM_IdList = nullptr;
    QAction* MI_SaveIdList = nullptr;      // "Salvar lista..."
    QAction* MI_CopyIdList = nullptr;      // "Copiar"
    void MI_SaveConfigFileClick();
    void MI_OpenConfigFileClick();
    void MI_SaveIdListClick();
    void MI_CopyIdListClick();
    // Writes a file the user chose, atomically: an "Erro" box with the system's reason if
    // that fails, otherwise `savedLine` in the log.
    void SaveUserFile(const std::string& path, std::span<const uint8_t> bytes, const std::string& savedLine);
    // Runs `command`, which may open a modal dialog or box, now, or, while a receive event,
    // an opening or closing of the port, a let-events-run point or another such command is
    // on the stack, later from the event loop, in order: a modal loop opened there would
    // hold back the port's receive events until it closed.
    void RunAtTopLevel(std::function<void()> command);
    // True, after one log line, while a configuration read runs: its read-back would
    // replace whatever a command put into the editor meanwhile.
    bool RefuseEditorFillDuringRead();
    // Shows an accepted image in the editor as the read-back does, and nothing more.
    void ShowImageInEditor(std::span<const uint8_t, kConfigImageBytes> image);
    // The identifier list's lines, as shown.
    std::vector<std::string> IdListLines() const;

    // ---------------------------------------------------------------- unit history (history/, config/history_menu.cpp)
    // Backups of accepted images and the service record are kept by a road listener the
    // window owns; the editor's context menu restores, compares and exports.
    QAction* MI_RestoreBackup = nullptr;  // "Restaurar cópia anterior..."
    QMenu* PM_Compare = nullptr;          // "Comparar com..."
    QAction* MI_CompareFile = nullptr;    // "Arquivo..."
    QAction* MI_CompareDefaults = nullptr;  // "Configuração padrão"
    QAction* MI_CompareRotaval = nullptr;   // "Configuração Rotaval"
    QAction* MI_CompareBackup = nullptr;    // "Cópia anterior desta unidade..."
    QAction* MI_ExportText = nullptr;     // "Exportar como texto..."
    void MI_RestoreBackupClick();
    void MI_CompareFileClick();
    void MI_CompareDefaultsClick();
    void MI_CompareRotavalClick();
    void MI_CompareBackupClick();
    void MI_ExportTextClick();
    // Enables the items that need a connected unit with backups.
    void UpdateHistoryMenu();
    // The code of the unit identified on the open port; empty when none is.
    std::string ConnectedUnitCode() const;
    // The keeper of the unit history, for a road that adds steps of its own (the windowless
    // road's read-back after each write).
    UnitHistoryKeeper& History() { return *historyKeeper_; }
    // The service record's reason for a job the closing of the window cut short.
    static constexpr const char* kClosedDuringJobReason = "interrompido: janela fechada";

    // ---------------------------------------------------------------- doctor and support bundle (doctor/)
    // Two items of the log's context menu, after the log's own; each runs through RunAtTopLevel.
    QAction* MI_Doctor = nullptr;         // "Diagnóstico..."
    QAction* MI_SupportBundle = nullptr;  // "Gerar pacote de suporte..."
    void MI_DoctorClick();
    void MI_SupportBundleClick();
    // The log's context menu at `pos` (viewport coordinates); the caller owns it.
    QMenu* BuildLogMenu(const QPoint& pos);
    // What the doctor and the bundle read of the system (a test points it at a fixture), and
    // the log since the window started.
    DoctorContext& Doctor() { return *doctor_; }

    // ---------------------------------------------------------------- road listeners (app/)
    // Listeners are told of the road's events in the order added; they must outlive the
    // window or be removed first.
    void AddRoadListener(RoadListener* listener);
    void RemoveRoadListener(RoadListener* listener);

    // ---------------------------------------------------------------- update check (update/)
    void Timer4Timer();
    void L_SiteClick();
    void L_SiteMouseEnter();
    void L_SiteMouseLeave();
    void L_MsgClick();
    void ReadVersionFile();        // the tick with UpdateTick 6
    static QString SiteAddress();  // the caption of L_Site: the maker's product page

protected:
    void showEvent(QShowEvent* event) override;  // app/layout.cpp: centres the window

private:
    void BuildLayout();    // app/layout.cpp
    void BindHandlers();   // app/layout.cpp
    void BindConfigFileMenu();  // config/config_file_menu.cpp
    void OpenConfigFile();      // the work of MI_OpenConfigFileClick
    // The configuration file at `path` when a unit would accept it; otherwise nothing, after
    // the "Erro" box that says why.
    std::optional<std::array<uint8_t, kConfigImageBytes>> ReadConfigFile(const std::string& path);
    void BindIdListMenu();      // id_log/id_list_menu.cpp
    void BindHistoryMenu();     // config/history_menu.cpp
    void BindDoctorMenu();      // doctor/doctor_menu.cpp
    std::unique_ptr<DoctorContext> doctor_;
    // Lets the user pick one of the connected unit's valid backups with the button `okText`:
    // its image and the local time it was kept.
    std::optional<std::pair<std::vector<uint8_t>, std::string>> ChooseUnitBackup(const std::string& caption,
                                                                                 const std::string& okText);
    void CompareEditorWith(std::span<const uint8_t, kConfigImageBytes> image, const std::string& otherName);
    std::unique_ptr<UnitHistoryKeeper> historyKeeper_;
    FileDialogs& Files();       // the platform's dialogs, or ones that always cancel
    // Port list (app/connection.cpp): a tooltip on each item with what the system knows of
    // the port. (The popup itself grows to the longest name: Qt does that for the Fusion
    // style's pop-up lists.)
    void ShowPortToolTips();

    // Connection (app/connection.cpp). A click or Timer2 tick that runs nested inside a
    // receive event must not close the port there; it waits in this queue, in order,
    // and runs from the event loop once the receive event has returned. The same holds
    // inside an opening or closing, which lets events run while it shows the new state:
    // a click handled there (a double-click, a click during a slow open) would leave the
    // window showing one state and the port in the other.
    enum class PortAction { Click, Timer2Close };
    class PortActionScope {  // marks an opening or closing under way
    public:
        explicit PortActionScope(TForm1& form);
        ~PortActionScope();
        PortActionScope(const PortActionScope&) = delete;
        PortActionScope& operator=(const PortActionScope&) = delete;

    private:
        TForm1& form_;
    };
    bool DeferPortAction(PortAction action);  // true when queued instead of run now
    void QueueDeferredPortActions();
    void RunDeferredPortActions();
    void ToggleConnection();                  // the click's work
    void CloseByTimer2();                     // the tick's work after stopping Timer2
    std::vector<PortAction> deferredPortActions_;
    bool deferredRunQueued_ = false;
    bool runningDeferred_ = false;
    int portActionDepth_ = 0;                 // openings and closings on the stack

    // Upload engine (link/upload_engine.cpp): counts the ends of upload jobs (final block
    // acknowledged, given up, port lost) and the starts that replace one, so that a tick
    // can tell whether its job ended while it let events run.
    uint32_t uploadEnds_ = 0;

    // Receive path (link/receive_path.cpp).
    void HandleReceiveEvent(int Count);
    void LeaveReceiveEvent();
    int rxDepth_ = 0;                         // receive events on the stack
    // While the open state is being shown, receive events wait: handled inside it, the
    // unit's first record would be wiped from the log and InfoHandled cleared after it.
    bool holdRx_ = false;
    bool rxHeld_ = false;

    // Commands waiting for the top level (app/file_commands.cpp).
    bool Nested() const;
    void QueueTopLevelRun();
    void RunTopLevelCommands();
    class TopLevelRunScope;
    std::vector<std::function<void()>> topLevelCommands_;
    bool topLevelRunQueued_ = false;
    int topLevelRunning_ = 0;                 // commands on the stack
    int eventsDepth_ = 0;                     // ProcessMessages calls on the stack
    bool updateTickWaits_ = false;            // update/: one Timer4 tick waits at most
    void UpdateCheckTick();                   // update/: the tick's work

    // Road listeners (app/startup.cpp). Each call goes over a copy, so a listener may
    // remove itself.
    std::vector<RoadListener*> roadListeners_;
    template <typename F>
    void TellListeners(F&& call) {
        const auto listeners = roadListeners_;
        for (RoadListener* l : listeners) call(*l);
    }
    void TellUploadEnded(UploadEnd how, const std::string& reason);
    bool TellReadEnded(ReadEnd how, const std::string& reason);

    Platform platform_;
    QColor logColor_;      // the log's insertion colour
    void CentreByFrame();         // app/layout.cpp
    QMargins FrameMargins() const;  // the window manager's frame around the client area
    bool centred_ = false;
};

}  // namespace orvel
