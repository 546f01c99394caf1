#pragma once

#include "services/models/AVMediaType.h"
#include "services/models/AlternativeFormat.h"
#include "services/models/FileSystemEntity.h"
#include "services/models/Owner.h"
#include "services/models/ProfileType.h"
#include "services/models/ProviderType.h"
#include "services/models/ShareDetails.h"
#include "services/models/TranscriptDataProps.h"

#include <QHashFunctions>
#include <QList>
#include <QMap>

#include <optional>

namespace app {

// A recording or imported media item of the library. Also stands for a link
// import the service is still processing (see isImporting).
class File : public FileSystemEntity {
 public:
  explicit File(ProviderType provider = ProviderType::s3);

  double size = 0.0;  // bytes
  QString providerKey;
  QString recorderEmail;
  QString recorderName;
  Owner owner;
  QString description;
  QString url;
  std::optional<QString> thumbProviderKey;
  std::optional<QString> thumbUrl;
  std::optional<double> duration;  // seconds
  std::optional<QString> recordingId;
  std::optional<QList<AVMediaType>> streams;
  std::optional<ProfileType> defaultProfile;
  std::optional<QMap<ProfileType, AlternativeFormat>> alternativeFormats;
  std::optional<TranscriptDataProps> textData;
  std::optional<ShareDetails> share;

  // The provider is kept as its wire string, so a File never holds another text.
  ProviderType providerType() const { return providerTypeFromString(provider_); }
  void setProviderType(ProviderType provider) { provider_ = wireString(provider); }

  static File fromJson(const QJsonObject& json);
  QJsonObject toJson() const override;

  // The values copyWith may change; an absent one keeps the old value.
  struct Changes {
    std::optional<double> duration;
    std::optional<QString> name;
    std::optional<TranscriptDataProps> textData;
  };
  File copyWith(const Changes& changes) const;

  // A link import still running: a placeholder providerKey, description or recorder.
  bool isImporting() const;

  // Same id, name, size and providerKey: a renamed file is a different value.
  bool equals(const FileSystemEntity& other) const override;
  std::size_t hash() const override;
  friend bool operator==(const File& a, const File& b) { return a.equals(b); }
};

inline std::size_t qHash(const File& file, std::size_t seed = 0) noexcept { return file.hash() ^ seed; }

}  // namespace app
