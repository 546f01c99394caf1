// A long Ask AI answer as it streams in: 200 kB of event-stream text in
// 5,000 pieces, each a "data:" line with a piece of the answer. Every piece
// is cut into lines, parsed, appended, handed to the conversation holder
// (which replaces the answer text and notifies) and, at the end, stored.
// Target: under 100 ms of UI-thread time for the whole answer.
//
// BM_ReaderAlone: the line cutting and parsing with a holder-like sink.
// BM_AnswerThroughTheHolder: AskAIProvider::sendMessage against a loopback
// peer that writes the 5,000 pieces as separate chunks; the UI thread's CPU
// time is counted from the question to the stored answer (the peer runs on
// a thread of its own and is not counted). Given also as a ratio to the
// floor: one cmark-gfm conversion of the stored answer.
#include "features/ai_text/MarkdownConverter.h"
#include "features/ask_ai/AskAIProvider.h"
#include "features/ask_ai/StreamingChatReader.h"
#include "features/settings/SettingsProvider.h"
#include "features/tags/TagsProvider.h"
#include "config.h"
#include "services/ApiClient.h"
#include "services/TagsService.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <thread>

namespace {

constexpr int kPieces = 5000;
constexpr int kAnswerBytes = 200 * 1024;

// One "data:" line per piece; the pieces' text makes up about 200 kB with its framing.
QList<QByteArray> answerPieces() {
  const int framing = int(QByteArray("data: {\"chunk\":\"\"}\n").size());
  const QByteArray words = QByteArray("the budget was approved for the next quarter ").repeated(4);
  const int textPerPiece = kAnswerBytes / kPieces - framing;
  QList<QByteArray> out;
  for (int i = 0; i < kPieces; ++i) {
    out.append("data: {\"chunk\":\"" + words.mid(i % 40, textPerPiece) + "\"}\n");
  }
  return out;
}

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The calling thread's time in user space (the rest of its CPU time is the
// kernel's: waking up for each piece, reading the socket).
double threadUserMs() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3;
}

void BM_ReaderAlone(benchmark::State& state) {
  const QList<QByteArray> bytes = answerPieces();
  QStringList pieces;
  for (const QByteArray& b : bytes) pieces.append(QString::fromUtf8(b));
  for (auto _ : state) {
    QString shown;  // grows by the new tail, as the holder's answer message does
    int notices = 0;
    app::StreamingChatCallbacks callbacks;
    callbacks.onChunk = [&](const QString& text) {
      shown.append(QStringView(text).mid(shown.size()));
      ++notices;
    };
    app::StreamingChatReader reader(callbacks);
    for (const QString& piece : pieces) reader.feed(piece);
    reader.finish();
    benchmark::DoNotOptimize(shown);
    if (notices != kPieces) state.SkipWithError("a piece was lost");
  }
  state.SetBytesProcessed(state.iterations() * kAnswerBytes);
}
BENCHMARK(BM_ReaderAlone)->Unit(benchmark::kMillisecond);

// A loopback peer: the stream route answers with the pieces, one chunk each,
// anything else (the tag writes) with an empty JSON object.
class LoopbackPeer {
 public:
  LoopbackPeer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    listen(listener_, 16);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackPeer() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  void serve() {
    const QList<QByteArray> pieces = answerPieces();
    while (!stop_) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      const int one = 1;
      setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      const QByteArray request = readRequest(client);
      if (request.contains("/files/ask/")) {
        send(client, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nx-session-id: bench\r\n"
                     "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
        for (const QByteArray& piece : pieces) {
          send(client, QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        send(client, "0\r\n\r\n");
      } else {
        send(client, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
      }
      close(client);
    }
  }
  static QByteArray readRequest(int client) {
    QByteArray in;
    char buffer[16384];
    qsizetype headEnd = -1;
    while (headEnd < 0 && in.size() < (1 << 20)) {
      const ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return in;
      in.append(buffer, n);
      headEnd = in.indexOf("\r\n\r\n");
    }
    const QByteArray head = in.left(headEnd).toLower();
    const qsizetype at = head.indexOf("content-length:");
    const qsizetype wanted = at < 0 ? 0 : head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
    while (in.size() < headEnd + 4 + wanted) {
      const ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      in.append(buffer, n);
    }
    return in;
  }
  static void send(int client, const QByteArray& bytes) { ::send(client, bytes.constData(), bytes.size(), MSG_NOSIGNAL); }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void BM_AnswerThroughTheHolder(benchmark::State& state) {
  LoopbackPeer peer;
  const QString root = QStringLiteral("http://127.0.0.1:%1").arg(peer.port());
  qputenv("AUTH_BASE_URL_V2", (root + QStringLiteral("/v2")).toUtf8());
  qputenv("DEV_VANTREL_TOKEN", "demo-token");
  qputenv("REMOTE_CONFIG_URL", (root + QStringLiteral("/none.json")).toUtf8());
  app::Config::resetForTesting();
  QCoro::waitFor(app::Config::initialize());
  app::ApiClient api;
  QCoro::waitFor(api.initializeToken());
  app::SettingsProvider settings({.rest = api});
  settings.setUserSettings(app::UserSettings{});
  app::TagsService tagsService(api);
  app::TagsProvider tags(tagsService);
  app::StreamingChatService chat(api);

  double cpuMs = 0;
  double userMs = 0;
  int notices = 0;
  QString answerText;
  for (auto _ : state) {
    app::AskAIProvider provider(settings, tags, chat);
    QObject::connect(&provider, &app::AskAIProvider::changed, [&notices] { ++notices; });
    const double before = threadCpuMs();
    const double userBefore = threadUserMs();
    QCoro::waitFor(provider.sendMessage(QStringLiteral("What was decided?"), QStringLiteral("team")));
    cpuMs += threadCpuMs() - before;
    userMs += threadUserMs() - userBefore;
    answerText = provider.lastAssistantMessage().value_or(QString());
    if (answerText.size() < kAnswerBytes / 2) state.SkipWithError("short answer");
  }
  double floorMs = 1e9;
  for (int i = 0; i < 5; ++i) {
    const double before = threadCpuMs();
    benchmark::DoNotOptimize(app::MarkdownConverter::toHtml(answerText));
    floorMs = std::min(floorMs, threadCpuMs() - before);
  }
  state.counters["ui_cpu_ms"] = benchmark::Counter(cpuMs / double(state.iterations()));
  state.counters["floor_ms"] = floorMs;
  state.counters["ui_cpu_x_floor"] = cpuMs / double(state.iterations()) / floorMs;
  state.counters["ui_user_ms"] = benchmark::Counter(userMs / double(state.iterations()));
  state.counters["notices"] = benchmark::Counter(double(notices) / double(state.iterations()));
}
BENCHMARK(BM_AnswerThroughTheHolder)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
