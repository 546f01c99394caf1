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
    co_await real_->start(std::move(path));
  }
  QCoro::Task<std::optional<QString>> stop() override {
    if (!real_) co_return std::nullopt;
    co_return co_await real_->stop();
  }
  QCoro::Task<> cancel() override {
    if (real_) co_await real_->cancel();
  }
  QCoro::Task<> pause() override {
    if (real_) co_await real_->pause();
  }
  QCoro::Task<> resume() override {
    if (real_) co_await real_->resume();
  }

 private:
  std::unique_ptr<DictationRecorder> real_;
};

}  // namespace

std::unique_ptr<DictationRecorder> DictationRecorder::microphone() { return std::make_unique<LibraryMicrophone>(); }

}  // namespace app
