/*
 * Runs DocumentDownloadService against a scripted test service and checks PDF export and sharing
 * of the saved file. A test first arranges how the service answers, then calls exportPdf(), which
 * performs one export into a temporary folder and gathers the path, the failure and the progress
 * reports. The checks compare that outcome with the requests the service recorded and with the
 * files left in the folder. Failures are told apart by whether they carry an HTTP status: refusals
 * by the service do, while a missing token, a broken connection or a body that is no PDF do not.
 */
#include "LibraryServiceTest.h"
#include "TestWait.h"

#include "features/ai_text/DocumentDownloadService.h"
#include "features/ai_text/FileSharer.h"
#include "services/ApiException.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using app::ApiException;
using app::DocumentDownloadService;
using app::PdfGenerationOptions;
using namespace librarytest;

namespace {

// The document most exports ask for. Several routes below spell out the same id, so they must
// change together with it.
constexpr const char* kFile = "file_a1c4e8f0";

// Runs a task without a value to its end and rethrows its error (the test
// kit's run() of such a task waits for ever on one that raised).
void finish(QCoro::Task<>&& task) {
  std::exception_ptr failure;
  // Catches everything and returns a value, so the wait below gets a task that ends normally. The
  // lambda needs a name: its capture lives in the lambda object, which must outlast the suspended
  // coroutine.
  auto guarded = [&failure](QCoro::Task<> inner) -> QCoro::Task<bool> {
    try {
      co_await std::move(inner);
    } catch (...) {
      failure = std::current_exception();
    }
    co_return true;
  };
  QCoro::waitFor(guarded(std::move(task)));
  if (failure) std::rethrow_exception(failure);
}

class FailingSharer : public app::FileSharer {
 public:
  QCoro::Task<std::optional<QString>> share(QString, std::optional<QRect>, QString) override {
    throw std::runtime_error("disk full");
    // Never reached, but it makes the function a coroutine: the exception is stored in the task
    // and surfaces where the task is awaited, not at the call.
    co_return std::nullopt;
  }
};

class DocumentDownloadTest : public LibraryServiceTest {
 public:
  // Public because the case table below calls it through a DocumentDownloadTest reference, which a
  // derived test class may not do with a protected member. A failed ASSERT leaves only this
  // helper; the calling test goes on.
  void setMode(const char* mode) {
    ASSERT_EQ(service().request("POST", "/__control/pdf", QJsonDocument(QJsonObject{{"mode", mode}}).toJson(),
                                {{"Content-Type", "application/json"}}).status, 200);
  }

 protected:
  struct Outcome {
    std::optional<QString> path;
    std::optional<ApiException> failure;
    std::vector<std::pair<double, QString>> progress;
  };

  Outcome exportPdf(const PdfGenerationOptions& options = {}, const QString& fileId = kFile,
                    app::ApiClient* client = nullptr) {
    Outcome outcome;
    DocumentDownloadService service(client ? *client : api(), sharer, folder.path());
    try {
      // run() blocks until the task ends, so the callback's reference to outcome stays valid.
      outcome.path = run(service.generatePdf(
          fileId, [&](double percent, const QString& message) { outcome.progress.push_back({percent, message}); },
          options));
    } catch (const ApiException& e) {
      // Only ApiException counts as an outcome; any other type escapes and fails the test.
      outcome.failure = e;
    }
    return outcome;
  }
  // Hidden files count too, so a leftover temporary file with a leading dot is noticed.
  QStringList leftInFolder() const { return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden); }
  QJsonObject lastPdfBody() {
    // Needs at least one recorded request for kFile, since last() must not be called on an empty
    // array.
    const QJsonArray sent = requestsTo(QStringLiteral("/v2/files/%1/download-pdf").arg(kFile));
    return QJsonDocument::fromJson(sent.last()["body"].toString().toUtf8()).object();
  }

  QTemporaryDir folder;
  FailingSharer sharer;
};

TEST_F(DocumentDownloadTest, ADownloadWithItsSizeReportsPercentagesThenSavesThePdf) {
  const Outcome out = exportPdf();
  ASSERT_FALSE(out.failure) << out.failure->message().toStdString();
  ASSERT_TRUE(out.path);
  EXPECT_EQ(*out.path, QDir(folder.path()).filePath("transcript.pdf"));
  QFile pdf(*out.path);
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  const QByteArray bytes = pdf.readAll();
  EXPECT_TRUE(bytes.startsWith("%PDF-")) << bytes.left(16).toStdString();
  EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF"));

  // The least possible: the start, one download report, the saving step and the ready message.
  ASSERT_GE(out.progress.size(), 4u);
  EXPECT_EQ(out.progress.front(), (std::pair<double, QString>{0, "Starting PDF generation..."}));
  EXPECT_EQ(out.progress[out.progress.size() - 2], (std::pair<double, QString>{90, "Saving PDF..."}));
  EXPECT_EQ(out.progress.back(), (std::pair<double, QString>{100, "PDF ready!"}));
  // The last download report stands third from the end: of six entries, indexes 4 and 5 are saving
  // and ready, and index 3 is the 100%.
  const auto& last = out.progress[out.progress.size() - 3];
  EXPECT_DOUBLE_EQ(last.first, 100);
  EXPECT_EQ(last.second, "Downloading PDF... 100%");
  // Visits the download reports only, indexes 1 to 3 of six. The saving step has to stay out of
  // the order check, because it goes back from 100 to 90.
  for (size_t i = 1; i + 2 < out.progress.size(); ++i) {
    EXPECT_TRUE(out.progress[i].second.startsWith("Downloading PDF... ")) << i;
    EXPECT_GE(out.progress[i].first, out.progress[i - 1].first);
  }

  const QJsonObject request = requestsTo("/v2/files/file_a1c4e8f0/download-pdf").at(0).toObject();
  EXPECT_EQ(request["method"].toString(), "POST");
  // Default options add no keys, yet the body is still a JSON object.
  EXPECT_EQ(request["body"].toString(), "{}");
  EXPECT_TRUE(request["headers"]["Authorization"].toString().startsWith("Bearer "));
  EXPECT_EQ(request["headers"]["Content-Type"].toString(), "application/json");
}

TEST_F(DocumentDownloadTest, WithoutATotalSizeNoPercentagesAreReported) {
  setMode("chunked");
  const Outcome out = exportPdf();
  ASSERT_TRUE(out.path);
  std::vector<double> percents;
  for (const auto& [percent, message] : out.progress) percents.push_back(percent);
  // Without a total there is nothing to work a percentage out from, so just the fixed steps
  // remain.
  EXPECT_EQ(percents, (std::vector<double>{0, 90, 100}));
}

TEST_F(DocumentDownloadTest, TheTitleNamesTheFileAndOptionsGoInTheBody) {
  PdfGenerationOptions options;
  options.includeScreenshots = true;
  options.customTitle = "a/b";
  options.customContent = "# Notes\n\nText";
  const Outcome out = exportPdf(options);
  ASSERT_TRUE(out.path);
  // A slash cannot stand in a file name and becomes '-' there, while the request keeps the title
  // as typed.
  EXPECT_EQ(QFileInfo(*out.path).fileName(), "a-b-document.pdf");
  EXPECT_EQ(lastPdfBody(), (QJsonObject{{"includeScreenshots", true}, {"customTitle", "a/b"},
                                        {"customContent", "# Notes\n\nText"}}));
  // The same title again replaces the file.
  const Outcome again = exportPdf(options);
  ASSERT_TRUE(again.path);
  EXPECT_EQ(leftInFolder(), QStringList{"a-b-document.pdf"});
  PdfGenerationOptions plain;
  // An explicit false is not sent either, so the body is empty again.
  plain.includeScreenshots = false;
  exportPdf(plain);
  EXPECT_EQ(lastPdfBody(), QJsonObject());
}

TEST_F(DocumentDownloadTest, RefusalsFailWithTheirTextsAndLeaveNothingBehind) {
  struct Case {
    const char* name;
    // May be empty, when the service's ordinary answer already leads to the failure.
    std::function<void(DocumentDownloadTest&)> arrange;
    const char* fileId;
    const char* message;
    // Empty when the failure is not an HTTP refusal, as with an answer that is no PDF.
    std::optional<int> status;
  };
  const auto fault = [](int status) {
    return [status](DocumentDownloadTest&) {
      testsupport::ScriptedFault f;
      f.method = "POST";
      f.path = "/v2/files/file_a1c4e8f0/download-pdf";
      f.status = status;
      f.times = 1;
      service().scriptFault(f);
    };
  };
  const std::vector<Case> cases{
      {"not a pdf", [](DocumentDownloadTest& t) { t.setMode("html"); }, kFile, "Invalid response format: Expected PDF",
       std::nullopt},
      {"unknown file", {}, "file_unknown", "File not found", 404},
      {"no transcript",
       [](DocumentDownloadTest&) {
         service().request("PUT", "/__control/details/file_a1c4e8f0", R"({"transcript": null})",
                           {{"Content-Type", "application/json"}});
       },
       kFile, "File has no transcript to generate PDF", 400},
      {"forbidden", fault(403), kFile, "Generation failed: 403", 403},
      {"server error", fault(500), kFile, "Generation failed: 500", 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a reset service, so a mode or fault from the row before does not carry
    // over.
    service().reset();
    if (c.arrange) c.arrange(*this);
    const Outcome out = exportPdf({}, c.fileId);
    ASSERT_TRUE(out.failure);
    EXPECT_EQ(out.failure->message(), c.message);
    EXPECT_EQ(out.failure->statusCode(), c.status);
    EXPECT_EQ(leftInFolder(), QStringList());
    // A refusal stops after the starting report. The row without a status is left out, since its
    // body comes as an ordinary answer and may report progress.
    if (c.status) {
      EXPECT_EQ(out.progress.size(), 1u) << "a refusal's body is no PDF download";
    }
  }
  // The log is not emptied between cases, so five cases must leave at least five such lines.
  EXPECT_GE(log.count("PDF generation failed"), int(cases.size()));
}

TEST_F(DocumentDownloadTest, NoTokenOrNoAnswerFailWithoutAStatus) {
  // This client was given no token. The export must fail before anything is sent, which the
  // request count of 0 below confirms.
  app::ApiClient signedOut;
  const Outcome noToken = exportPdf({}, kFile, &signedOut);
  ASSERT_TRUE(noToken.failure);
  EXPECT_EQ(noToken.failure->message(), "No authentication token available");
  EXPECT_EQ(noToken.failure->statusCode(), std::nullopt);
  EXPECT_EQ(countRequests("POST", "/v2/files/file_a1c4e8f0/download-pdf"), 0);

  // Dropped until cleared: Qt resends a request whose connection closed before any answer.
  testsupport::ScriptedFault drop;
  drop.method = "POST";
  drop.path = "/v2/files/file_a1c4e8f0/download-pdf";
  drop.drop = true;
  service().scriptFault(drop);
  const Outcome dropped = exportPdf();
  // Cleared before the assertions, because a failed ASSERT would leave the test with the fault
  // still in place.
  service().clearFaults();
  ASSERT_TRUE(dropped.failure);
  // Only the prefix is compared; the rest is the detail of the connection error.
  EXPECT_TRUE(dropped.failure->message().startsWith("PDF generation failed: ")) << dropped.failure->message().toStdString();
  EXPECT_EQ(dropped.failure->statusCode(), std::nullopt);
  EXPECT_EQ(leftInFolder(), QStringList());
}

TEST_F(DocumentDownloadTest, ACutDownloadIsAFailureAndLeavesNothingBehind) {
  for (const char* mode : {"cut", "cut-chunked"}) {
    SCOPED_TRACE(mode);
    // Many times: the close comes right after the bytes, and a reader may take it for the body's end.
    for (int run = 0; run < 20; ++run) {
      setMode(mode);
      const Outcome out = exportPdf();
      ASSERT_TRUE(out.failure) << "run " << run << ": a cut PDF was saved as " << out.path.value_or("").toStdString();
      EXPECT_TRUE(out.failure->message().startsWith("PDF generation failed: ")) << out.failure->message().toStdString();
      EXPECT_EQ(out.failure->statusCode(), std::nullopt);
      EXPECT_EQ(leftInFolder(), QStringList());
      // Reports may come before the cut is noticed, but the ready message would announce a file
      // that was not kept.
      for (const auto& [percent, message] : out.progress) EXPECT_NE(message, "PDF ready!");
    }
  }
}

TEST_F(DocumentDownloadTest, ATitleTooLongForAFileNameIsCutKeepingItsEnding) {
  struct Row {
    const char* name;
    QString title;
  };
  // The ending "-document.pdf" takes 13 bytes. 243 letters make 256 bytes, one more than the 255
  // many file systems allow for a name. The other rows show that bytes count, not characters: 200
  // two-byte letters are 400 bytes, and 90 four-byte characters are 360.
  const std::vector<Row> rows{
      {"243 letters", QString(243, u'a')},
      {"300 letters", QString(300, u'b')},
      {"two-byte letters", QString(200, QChar(0x00E9))},
      {"characters outside the first plane", QString::fromUtf8("\xF0\x9F\x93\x9D").repeated(90)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PdfGenerationOptions options;
    options.customTitle = row.title;
    const Outcome out = exportPdf(options);
    ASSERT_FALSE(out.failure) << out.failure->message().toStdString();
    ASSERT_TRUE(out.path);
    const QString name = QFileInfo(*out.path).fileName();
    EXPECT_TRUE(name.endsWith("-document.pdf")) << name.toStdString();
    // Leaves 227 bytes for the title: 227 plain letters, 113 two-byte letters or 56 four-byte
    // characters.
    EXPECT_LE(name.toUtf8().size(), 240);
    // Without the 13 characters of the ending, the name must be an unchanged beginning of the
    // title.
    EXPECT_TRUE(row.title.startsWith(name.chopped(13))) << name.toStdString();
    // These bytes are U+FFFD, which stands in for half a surrogate pair when a name is encoded as
    // UTF-8.
    EXPECT_FALSE(name.toUtf8().contains("\xEF\xBF\xBD")) << "no character cut in two";
    EXPECT_EQ(lastPdfBody().value("customTitle").toString(), row.title);  // the service still gets the whole title
  }
}

TEST_F(DocumentDownloadTest, SavingKeepsACopyWhereTheUserChoseOrFailsWithItsReason) {
  const Outcome out = exportPdf();
  ASSERT_TRUE(out.path);
  // The fixture's sharer throws a plain runtime_error; shareFile has to turn it into an
  // ApiException that keeps the reason.
  DocumentDownloadService failing(api(), sharer, folder.path());
  try {
    // The inner coroutine drops the shared path, as finish() takes a task without a value. Its
    // lambda lives until the end of this statement and finish() blocks until then, so the captures
    // stay valid.
    finish([&]() -> QCoro::Task<> { co_await failing.shareFile(*out.path, std::nullopt, "Notes"); }());
    ADD_FAILURE() << "sharing should fail";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.message(), "Failed to share file: disk full");
    EXPECT_EQ(e.statusCode(), std::nullopt);
  }

  QTemporaryDir saved;
  QString suggested;
  // Other test programs share this home and may have made Downloads first.
  QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
  // Takes the place of the save dialog: it notes the suggested path and answers with another
  // folder and name, so the copy must follow the choice and not the suggestion.
  app::SaveAsFileSharer saveAs([&](const QString& s, const QString&) {
    suggested = s;
    return QDir(saved.path()).filePath("kept.pdf");
  });
  DocumentDownloadService sharing(api(), saveAs, folder.path());
  const std::optional<QString> kept = run(sharing.shareFile(*out.path, QRect(0, 0, 10, 10), "Notes"));
  // The dialog starts in the user's documents, never the program's working folder.
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  EXPECT_EQ(suggested, QDir(documents).filePath("transcript.pdf"));
  EXPECT_TRUE(QFileInfo(documents).isDir());
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, QFileInfo(QDir(saved.path()).filePath("kept.pdf")).absoluteFilePath());
  QFile copy(*kept);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_TRUE(copy.readAll().startsWith("%PDF-"));
  EXPECT_TRUE(log.has("File shared successfully: " + *out.path));

  // A cancelled dialog keeps nothing and is no failure.
  app::SaveAsFileSharer cancelled([](const QString&, const QString&) { return QString(); });
  DocumentDownloadService quiet(api(), cancelled, folder.path());
  // The empty path from the dialog comes back as nullopt, without an exception.
  EXPECT_EQ(run(quiet.shareFile(*out.path, std::nullopt, "Notes")), std::nullopt);
}

}  // namespace
