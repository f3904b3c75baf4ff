// The Encode Tags window: the EPCs from a CSV file or an SGTIN-96 range, the job and log files,
// an optional access password and lock, and the job running on a thread of its own, one tag at a
// time, with its counts and the last attempts on screen.
#pragma once

#include <QWidget>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "encode/engine.h"
#include "window/mainstate.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;

namespace quorvan {

class CEncodeWindow : public QWidget {
    Q_OBJECT
  public:
    // Rows kept in the list of the last attempts.
    static constexpr int kRecentRows = 50;

    explicit CEncodeWindow(MainWindowState& state, QWidget* parent = nullptr);
    ~CEncodeWindow() override;

    // Checks the fields, opens (or resumes) the job and starts it. False, with the reason shown,
    // when the job cannot start. A permanent lock asks for a confirmation first.
    bool StartJob();
    void StopJob();
    bool Running() const { return worker_.joinable(); }
    void ApplyTexts();

    // The fields, open for tests and the tour.
    QRadioButton* CsvChoice() const { return csvChoice_; }
    QRadioButton* SgtinChoice() const { return sgtinChoice_; }
    QLineEdit* CsvPath() const { return csvPath_; }
    QSpinBox* Filter() const { return filter_; }
    QLineEdit* CompanyPrefix() const { return prefix_; }
    QLineEdit* ItemReference() const { return item_; }
    QLineEdit* FirstSerial() const { return serial_; }
    QSpinBox* Count() const { return count_; }
    QLineEdit* JobPath() const { return jobPath_; }
    QLineEdit* LogPath() const { return logPath_; }
    QLineEdit* Password() const { return password_; }
    QComboBox* LockChoice() const { return lock_; }
    QTableWidget* Recent() const { return recent_; }
    QLabel* Counts() const { return counts_; }
    QLabel* Status() const { return status_; }
    QPushButton* GiveUpButton() const { return giveUp_; }
    QLabel* LockNote() const { return lockNote_; }
    // Answers the permanent-lock question without a message box (tests, the tour).
    void SetConfirmPermanent(std::function<bool()> confirm) { confirm_ = std::move(confirm); }

  signals:
    void stepped(int outcome);
    void jobEnded();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void OnStep(const StepReport& report, size_t done, size_t failed, size_t left, bool waiting);
    void ShowLockNote();
    void ShowCounts(size_t done, size_t failed, size_t left);
    void ShowStatus(const QString& text);
    void AddRecent(const Attempt& attempt);
    void SetFieldsEnabled(bool enabled);
    void Browse();
    QString OutcomeText(StepOutcome outcome) const;
    void Loop();

    MainWindowState& state_;
    std::function<bool()> confirm_;
    std::optional<EpcSource> source_;
    std::unique_ptr<DriverTagPort> port_;
    std::unique_ptr<EncodeEngine> engine_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> giveUpRequested_{false};
    std::vector<UncertainEpc> uncertain_;  // of the job, for the last words
    std::thread worker_;

    QRadioButton* csvChoice_ = nullptr;
    QRadioButton* sgtinChoice_ = nullptr;
    QLineEdit* csvPath_ = nullptr;
    QPushButton* browse_ = nullptr;
    QLabel* filterLabel_ = nullptr;
    QSpinBox* filter_ = nullptr;
    QLabel* prefixLabel_ = nullptr;
    QLineEdit* prefix_ = nullptr;
    QLabel* itemLabel_ = nullptr;
    QLineEdit* item_ = nullptr;
    QLabel* serialLabel_ = nullptr;
    QLineEdit* serial_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QSpinBox* count_ = nullptr;
    QLabel* jobLabel_ = nullptr;
    QLineEdit* jobPath_ = nullptr;
    QLabel* logLabel_ = nullptr;
    QLineEdit* logPath_ = nullptr;
    QLabel* passwordLabel_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLabel* lockLabel_ = nullptr;
    QComboBox* lock_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* giveUp_ = nullptr;
    QLabel* lockNote_ = nullptr;
    QLabel* counts_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* selectNote_ = nullptr;
    QTableWidget* recent_ = nullptr;
    size_t done_ = 0, failed_ = 0, left_ = 0;
};

}  // namespace quorvan
