#include "features/dictation/DictationRecorder.h"

#include "services/MultimediaModule.h"

#include <stdexcept>

namespace app {
namespace {

// The microphone of the multimedia library, made at the first start: the
// dictation holder is made before the first frame, the library loads after it.
class LibraryMicrophone final : public DictationRecorder {
 public:
  QCoro::Task<> start(QString path) override {
    if (!real_) {
      QString error;
      const MultimediaModuleApi* module = multimediaModule(&error);
      if (!module) throw std::runtime_error(error.toStdString());
      real_ = module->createMicrophoneRecorder();
    }
    auto startCall = real_->start(std::move(path));
    co_await startCall;
  }
  QCoro::Task<std::optional<QString>> stop() override {
    if (!real_) co_return std::nullopt;
    auto stopCall = real_->stop();
    co_return co_await stopCall;
  }
  QCoro::Task<> cancel() override {
    if (real_) {
      auto cancelCall = real_->cancel();
      co_await cancelCall;
    }
  }
  QCoro::Task<> pause() override {
    if (real_) {
      auto pauseCall = real_->pause();
      co_await pauseCall;
    }
  }
  QCoro::Task<> resume() override {
    if (real_) {
      auto resumeCall = real_->resume();
      co_await resumeCall;
    }
  }

 private:
  std::unique_ptr<DictationRecorder> real_;
};

}  // namespace

std::unique_ptr<DictationRecorder> DictationRecorder::microphone() { return std::make_unique<LibraryMicrophone>(); }

}  // namespace app
