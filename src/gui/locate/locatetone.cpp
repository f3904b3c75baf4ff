/*
 * Plays a continuous sine on the default audio output: the sink pulls from SineSource, whose
 * readData computes samples on demand. CLocateTone hands over just the pitch and whether to sound,
 * both atomic, so the pull may happen on another thread. Silence is a stream of zero samples, not
 * a stopped sink.
 */
#include "gui/locate/locatetone.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <cmath>
#include <cstring>
#include <numbers>

namespace quorvan {
namespace {
constexpr double kAmplitude = 0.25 * 32767;
}

SineSource::SineSource(QObject* parent) : QIODevice(parent) {}

qint64 SineSource::readData(char* data, qint64 maxSize) {
    const qint64 samples = maxSize / 2;
    const double step = 2 * std::numbers::pi * frequency_ / kSampleRate;
    const bool audible = audible_;
    for (qint64 i = 0; i < samples; ++i) {
        const auto value = static_cast<int16_t>(audible ? kAmplitude * std::sin(phase_) : 0);
        std::memcpy(data + 2 * i, &value, 2);
        // Wrapped to one turn, so the phase stays small and keeps its precision however long the
        // tone plays.
        phase_ = std::fmod(phase_ + step, 2 * std::numbers::pi);
    }
    return samples * 2;
}

CLocateTone::CLocateTone(QObject* parent) : QObject(parent) {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return;
    QAudioFormat format;
    format.setSampleRate(SineSource::kSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) return;
    source_ = new SineSource(this);
    source_->open(QIODevice::ReadOnly);
    sink_ = new QAudioSink(device, format, this);
    sink_->start(source_);
}

CLocateTone::~CLocateTone() {
    // Ends the pulling before QObject's destructor deletes the children, source_ among them.
    if (sink_ != nullptr) sink_->stop();
}

double CLocateTone::PitchFor(double level) {
    const double clamped = std::clamp(level, 0.0, 1.0);
    // Equal steps of level are equal musical intervals.
    return kLowHertz * std::pow(kHighHertz / kLowHertz, clamped);
}

void CLocateTone::SetLevel(double level) {
    level_ = level;
    Update();
}

void CLocateTone::SetMuted(bool muted) {
    muted_ = muted;
    Update();
}

void CLocateTone::Update() {
    if (source_ == nullptr) return;
    source_->SetFrequency(PitchFor(level_));
    source_->SetAudible(!muted_ && level_ > 0);
}

}  // namespace quorvan
