#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace app {

// Text that arrives in pieces, cut into lines: a line cut between two pieces
// is carried over and comes whole. Line ends ("\n", "\r\n") are not part of
// the lines. Pure; the caller bounds how much text it feeds.
class LineSplitter {
 public:
  // The lines that `piece` completes, in order.
  QStringList feed(QStringView piece);
  // The text after the last line end, once no more comes; empty when none.
  QString finish();

 private:
  QString carry_;
};

}  // namespace app
