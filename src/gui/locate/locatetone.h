// The locate tone: a sine generated on the fly whose pitch follows the signal. Without an audio
// output (a machine without sound, CI) it stays silent and reports nothing.
#pragma once

#include <QIODevice>
#include <QObject>
#include <atomic>
#include <memory>

class QAudioSink;

namespace quorvan {

// Produces 16-bit mono samples of a sine whose frequency may change at any time; the phase runs
// on, so a change of pitch does not click.
class SineSource : public QIODevice {
  public:
    static constexpr int kSampleRate = 22050;
    explicit SineSource(QObject* parent = nullptr);
    void SetFrequency(double hertz) { frequency_ = hertz; }
    void SetAudible(bool audible) { audible_ = audible; }
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }
    qint64 bytesAvailable() const override { return 4096 + QIODevice::bytesAvailable(); }
    bool isSequential() const override { return true; }

  private:
    std::atomic<double> frequency_{440};
    std::atomic<bool> audible_{false};
    double phase_ = 0;
};

class CLocateTone : public QObject {
    Q_OBJECT
  public:
    static constexpr double kLowHertz = 220;
    static constexpr double kHighHertz = 1760;

    explicit CLocateTone(QObject* parent = nullptr);
    ~CLocateTone() override;
    // The signal's level, 0..1; 0 falls silent.
    void SetLevel(double level);
    void SetMuted(bool muted);
    bool HasOutput() const { return sink_ != nullptr; }
    // The pitch for a level: rises from kLowHertz to kHighHertz.
    static double PitchFor(double level);

  private:
    void Update();
    SineSource* source_ = nullptr;
    QAudioSink* sink_ = nullptr;
    double level_ = 0;
    bool muted_ = false;
};

}  // namespace quorvan
