#pragma once

#include <QByteArray>
#include <QObject>

class QNetworkReply;

namespace runner {

// Reads a reply's answer body as it arrives, on the reply's thread, and ends
// the exchange once the body passes `cap`: a server that streams without end
// costs at most the cap and one read buffer. A child of the reply. With
// `keep` false the bytes are only counted.
class BoundedAnswer : public QObject {
  Q_OBJECT

 public:
  BoundedAnswer(QNetworkReply* reply, qint64 cap, bool keep = true);

  // After the reply's finished(): the whole body when it stayed within the cap.
  QByteArray takeBody();
  bool overCap() const { return overCap_; }
  qint64 cap() const { return cap_; }

 private:
  void read();

  QNetworkReply* reply_;
  qint64 cap_;
  bool keep_;
  qint64 received_ = 0;
  bool overCap_ = false;
  QByteArray body_;
};

}  // namespace runner
