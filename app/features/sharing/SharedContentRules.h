#pragma once

#include "widgets/Glyph.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class QWidget;

namespace app {

// The shared-recording screen's decisions, as plain functions over the
// public answer: which error view, which media URL, audio or not, what the
// chat starts with, and where a drag of the screen ends.
struct SharedContentRules {
  static constexpr int kMinShareIdLength = 10;
  static constexpr qreal kDragTop = -50;
  static constexpr qreal kCloseOffset = 100;
  static constexpr qreal kCloseSpeed = 300;  // points per second, downwards
  static constexpr qreal kMinScale = 0.8;

  static const QString& failedToLoad();
  static const QString& invalidFileData();

  // The message for an error raised while reading a good answer, by its text.
  static QString errorMessageFor(const QString& errorText);
  // Whether a widget from `target` up to `section` (a wide table or code
  // block of an answer) can still scroll sideways in the wheel's direction
  // (`deltaX` > 0: towards its left edge): it gets the wheel, not the swipe.
  static bool scrollsSideways(const QWidget* target, const QWidget* section, int deltaX);

  struct ErrorView {
    QString title;
    QString description;
    Glyph icon;
  };
  static ErrorView errorView(const QString& message);

  // The file's own "url"; else "<base>/files/<id>/stream" when it has an "_id".
  static std::optional<QString> mediaUrl(const QJsonObject& file, const QString& restBase);
  // No thumbnail, an audio suffix, or exactly one stream that reads as audio.
  static bool isAudioFile(const QJsonObject& file);
  // The message for a container the player cannot play; none when it can.
  static std::optional<QString> unsupportedFormat(const QString& mediaUrl);

  // What the chat page starts from, read once from a good answer's payload.
  struct ChatInputs {
    std::optional<QString> sessionId;
    QList<QJsonObject> messages;  // {"sender", "message"}
    QJsonArray suggestions;
  };
  static ChatInputs chatInputs(const QJsonObject& payload);

  // A drag update: the new offset, kept between the top limit and the height.
  static qreal dragTo(qreal offset, qreal delta, qreal height);
  // A drag end: whether it closes the screen.
  static bool dragCloses(qreal offset, qreal speed);
  // While dragged down: the backdrop's opacity and the screen's scale.
  static qreal backdropOpacity(qreal offset);
  static qreal scale(qreal offset);
};

}  // namespace app
