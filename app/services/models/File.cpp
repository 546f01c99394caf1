/*
 * Reads and writes the library's file records, including link imports. Reading first decides
 * whether the JSON describes an import, then fills keys the service left out with import
 * placeholders. The type "Import" itself is not kept, since the base class holds "File";
 * isImporting therefore recognises an import later by those same placeholders. Writing starts from
 * the common keys of the base class and adds the file's own. The placeholder texts and the tests
 * in isImporting must change together.
 */
#include "services/models/File.h"

#include "services/models/JsonReader.h"
#include "services/models/JsonWriter.h"

namespace app {
namespace {

const QString kImportingPrefix = QStringLiteral("importing-");
const QString kImportName = QStringLiteral("Import");

}  // namespace

File::File(ProviderType provider) : FileSystemEntity(QStringLiteral("File"), wireString(provider)) {}

File File::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  // Only the exact text "Import" matches; a value of another JSON type compares unequal.
  const bool isImport = r.value(QStringLiteral("type")) == QJsonValue(kImportName);
  const auto status = r.optionalText(QStringLiteral("status"));
  const auto serverId = r.optionalText(QStringLiteral("_id"));

  File f(providerTypeFromString(r.text(QStringLiteral("provider"))));
  // "_id" wins over "id" when both are present. toJson writes the value back as "_id".
  f.id = serverId ? *serverId : r.text(QStringLiteral("id"));
  f.readCommonFields(r);
  f.size = r.number(QStringLiteral("size"));
  // An import with "_id" "abc" and no providerKey gets "importing-abc". Without an "_id" the
  // fallback is the bare prefix, which still passes the test in isImporting.
  f.providerKey = r.text(QStringLiteral("providerKey"), isImport ? kImportingPrefix + serverId.value_or(QString())
                                                                 : QString());
  f.recorderEmail = r.text(QStringLiteral("recorderEmail"));
  f.recorderName = r.text(QStringLiteral("recorderName"), isImport ? kImportName : QString());
  f.owner = r.optionalRecord<Owner>(QStringLiteral("owner")).value_or(Owner{isImport ? kImportName : QString(), {}});
  // An absent status is an empty optional, which never equals the text, so such an import does not
  // get the progress description.
  const bool importProcessing = isImport && status == QStringLiteral("processing");
  f.description =
      r.text(QStringLiteral("description"), importProcessing ? QStringLiteral("Import in progress...") : QString());
  const auto url = r.optionalText(QStringLiteral("url"));
  f.url = url ? *url : r.text(QStringLiteral("sourceId"));
  f.thumbProviderKey = r.optionalText(QStringLiteral("thumbProviderKey"));
  f.thumbUrl = r.optionalText(QStringLiteral("thumbUrl"));
  f.duration = r.optionalNumber(QStringLiteral("duration"));
  f.recordingId = r.optionalText(QStringLiteral("recordingId"));
  // Stays unset when the import carried no "_id" either.
  if (!f.recordingId && isImport) f.recordingId = serverId;

  f.streams = r.optionalList<AVMediaType>(QStringLiteral("streams"), [](const QJsonValue& v) {
    return mediaTypeFromName(JsonReader::textForm(v));
  });
  // Tests the optional and not the list inside it, so an empty list that was read is left as it
  // is.
  if (!f.streams && isImport) f.streams = QList<AVMediaType>{AVMediaType::video};

  if (r.has(QStringLiteral("defaultProfile")))
    f.defaultProfile = profileTypeFromName(JsonReader::textForm(r.value(QStringLiteral("defaultProfile"))));
  else if (isImport)
    f.defaultProfile = ProfileType::original;

  // Unlike streams, each entry is keyed by a profile name, which is translated to a ProfileType
  // below.
  if (auto entries = r.optionalEntries<AlternativeFormat>(QStringLiteral("alternativeFormats"), [](const QJsonValue& v) {
        return AlternativeFormat::fromJson(JsonReader::asObject(v));
      })) {
    QMap<ProfileType, AlternativeFormat> formats;
    // QMap::insert replaces an existing key, so if two names translate to the same profile, the
    // later entry wins.
    for (auto& [profile, format] : *entries) formats.insert(profileTypeFromName(profile), std::move(format));
    f.alternativeFormats = std::move(formats);
  } else if (isImport) {
    // A present but empty map, which toJson writes as {}; a file that is not an import stays unset
    // and is written as null.
    f.alternativeFormats = QMap<ProfileType, AlternativeFormat>();
  }

  f.textData = r.optionalRecord<TranscriptDataProps>(QStringLiteral("textData"));
  f.share = r.optionalRecord<ShareDetails>(QStringLiteral("share"));
  return f;
}

QJsonObject File::toJson() const {
  QJsonObject out = FileSystemEntity::toJson();
  // Starts as null so that an unset list and an empty one stay distinct in the output: null
  // against [].
  QJsonValue streamNames(QJsonValue::Null);
  if (streams) {
    QJsonArray names;
    for (AVMediaType s : *streams) names.append(valueName(s));
    streamNames = names;
  }
  QJsonValue formats(QJsonValue::Null);
  if (alternativeFormats) {
    QJsonObject byProfile;
    for (auto it = alternativeFormats->begin(); it != alternativeFormats->end(); ++it)
      byProfile.insert(valueName(it.key()), it.value().toJson());
    formats = byProfile;
  }
  out.insert(QStringLiteral("size"), size);
  out.insert(QStringLiteral("providerKey"), providerKey);
  out.insert(QStringLiteral("recorderEmail"), recorderEmail);
  out.insert(QStringLiteral("recorderName"), recorderName);
  out.insert(QStringLiteral("owner"), owner.toJson());
  out.insert(QStringLiteral("description"), description);
  out.insert(QStringLiteral("url"), url);
  out.insert(QStringLiteral("thumbProviderKey"), JsonWriter::orNull(thumbProviderKey));
  out.insert(QStringLiteral("thumbUrl"), JsonWriter::orNull(thumbUrl));
  out.insert(QStringLiteral("duration"), JsonWriter::orNull(duration));
  out.insert(QStringLiteral("recordingId"), JsonWriter::orNull(recordingId));
  out.insert(QStringLiteral("streams"), streamNames);
  out.insert(QStringLiteral("defaultProfile"),
             defaultProfile ? QJsonValue(valueName(*defaultProfile)) : QJsonValue(QJsonValue::Null));
  out.insert(QStringLiteral("alternativeFormats"), formats);
  out.insert(QStringLiteral("textData"), textData ? QJsonValue(textData->toJson()) : QJsonValue(QJsonValue::Null));
  out.insert(QStringLiteral("share"), share ? QJsonValue(share->toJson()) : QJsonValue(QJsonValue::Null));
  return out;
}

// An unset change means "keep", so this method can replace a duration or textData but cannot clear
// one.
File File::copyWith(const Changes& changes) const {
  File copy = *this;
  copy.setProviderType(providerType());
  if (changes.duration) copy.duration = changes.duration;
  if (changes.name) copy.name = *changes.name;
  if (changes.textData) copy.textData = changes.textData;
  return copy;
}

// Any one of the three marks is enough. The description is matched on a part of the placeholder,
// without its trailing dots.
bool File::isImporting() const {
  return providerKey.startsWith(kImportingPrefix) || description.contains(QLatin1String("Import in progress")) ||
         recorderName == kImportName;
}

// The cast gives null for a folder, which makes the result false even when the ids agree. Other
// fields, such as duration or url, are ignored, so equality cannot be used to detect that they
// changed.
bool File::equals(const FileSystemEntity& other) const {
  const auto* file = dynamic_cast<const File*>(&other);
  return file && id == file->id && name == file->name && size == file->size && providerKey == file->providerKey;
}

// Must use no field that equals leaves out; otherwise two equal files could hash differently and
// be lost in a QHash or QSet.
std::size_t File::hash() const { return qHashMulti(0, id, name, size, providerKey); }

}  // namespace app
