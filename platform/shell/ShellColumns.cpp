/*
 * Builds the detail-column tables for file-system, computer, trash and control-panel folders, and
 * turns column values into the text the views show and the VARIANTs used for sorting. Each table
 * is a static array handed out as a span. Typed values arrive as TColumnValue, often from
 * FindDataValue reading a find data record, and leave through ValueText or ValueToVariant. Type
 * names come from one shared MIME database built on first use. FileTypeName matches by name alone
 * wherever ShellMounts reports the path may hang.
 */
#include "platform/shell/ShellColumns.h"
#include "platform/shell/ShellMounts.h"
#include "platform/shell/ShellNamespace.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <ctime>

namespace ShellColumns {

namespace {

// Column ids: Storage numbers a column in the FMTID_Storage set, while Virtual numbers it in this
// system's own set, for virtual-folder columns the storage set has no number for.
constexpr SHCOLUMNID Storage(DWORD pid) { return SHCOLUMNID{FMTID_Storage, pid}; }
constexpr SHCOLUMNID Virtual(DWORD pid) { return SHCOLUMNID{FMTID_OrvVirtual, pid}; }

constexpr DWORD kStr = SHCOLSTATE_TYPE_STR;
constexpr DWORD kInt = SHCOLSTATE_TYPE_INT;
constexpr DWORD kDate = SHCOLSTATE_TYPE_DATE;
constexpr DWORD kOn = SHCOLSTATE_ONBYDEFAULT;

// The array order is the column order the views get; the creation and access dates carry
// SHCOLSTATE_SECONDARYUI instead of kOn, so they are not shown by default.
const TColumn kFileSystem[] = {
    {ckName, "Name", LVCFMT_LEFT, 30, kStr | kOn, Storage(10)},
    {ckSize, "Size", LVCFMT_RIGHT, 12, kInt | kOn, Storage(12)},
    {ckType, "Type", LVCFMT_LEFT, 22, kStr | kOn, Storage(4)},
    {ckModified, "Date modified", LVCFMT_LEFT, 20, kDate | kOn, Storage(14)},
    {ckAttributes, "Attributes", LVCFMT_LEFT, 10, kStr | kOn, Storage(13)},
    {ckCreated, "Date created", LVCFMT_LEFT, 20, kDate | SHCOLSTATE_SECONDARYUI, Storage(15)},
    {ckAccessed, "Date accessed", LVCFMT_LEFT, 20, kDate | SHCOLSTATE_SECONDARYUI, Storage(16)},
};

const TColumn kComputer[] = {
    {ckName, "Name", LVCFMT_LEFT, 25, kStr | kOn, Storage(10)},
    {ckType, "Type", LVCFMT_LEFT, 20, kStr | kOn, Storage(4)},
    {ckTotalSize, "Total size", LVCFMT_RIGHT, 15, kInt | kOn, Virtual(2)},
    {ckFreeSpace, "Free space", LVCFMT_RIGHT, 15, kInt | kOn, Virtual(3)},
};

const TColumn kTrash[] = {
    {ckName, "Name", LVCFMT_LEFT, 25, kStr | kOn, Storage(10)},
    {ckOriginalLocation, "Original location", LVCFMT_LEFT, 30, kStr | kOn, Virtual(4)},
    {ckDeleted, "Date deleted", LVCFMT_LEFT, 20, kDate | kOn, Virtual(5)},
    {ckSize, "Size", LVCFMT_RIGHT, 12, kInt | kOn, Storage(12)},
    {ckType, "Type", LVCFMT_LEFT, 22, kStr | kOn, Storage(4)},
};

const TColumn kControlPanel[] = {
    {ckName, "Name", LVCFMT_LEFT, 25, kStr | kOn, Storage(10)},
    {ckType, "Type", LVCFMT_LEFT, 25, kStr | kOn, Storage(4)},
};

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochInFileTime = 116444736000000000LL;

// One database serves every lookup; as a function-local static it is created on the first call,
// and that construction is thread-safe.
QMimeDatabase& MimeDatabase() {
  static QMimeDatabase db;
  return db;
}

// Only the first character is upper-cased; an empty comment stays empty instead of indexing past
// its end.
QString TypeComment(const QMimeType& type) {
  QString text = type.comment();
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  return text;
}

}  // namespace

std::span<const TColumn> FileSystemColumns() { return kFileSystem; }
std::span<const TColumn> ComputerColumns() { return kComputer; }
std::span<const TColumn> TrashColumns() { return kTrash; }
std::span<const TColumn> ControlPanelColumns() { return kControlPanel; }

QString SizeText(uint64_t bytes) {
  // Rounds up to whole kilobytes: 0 gives 0, 1 to 1024 give 1, 1025 gives 1 plus 1 for the
  // remainder, so 2, and 1572864 gives 1536, grouped by the locale.
  const uint64_t kb = bytes / 1024 + (bytes % 1024 ? 1 : 0);
  return QLocale().toString(qulonglong(kb)) + QStringLiteral(" KB");
}

// The seconds are read as UTC and moved to local time before the locale's short date and time
// formats are applied.
QString DateText(int64_t unixSeconds) {
  const QLocale locale;
  const QDateTime t = QDateTime::fromSecsSinceEpoch(unixSeconds).toLocalTime();
  return locale.toString(t.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         locale.toString(t.time(), QLocale::ShortFormat);
}

double VariantDate(int64_t unixSeconds) {
  const time_t s = time_t(unixSeconds);
  struct tm local{};
  // The local offset from UTC at that instant (tm_gmtoff, daylight saving included) is added so
  // the day count reads in local time; if localtime_r fails the offset is 0 and the date stays
  // UTC. Example: 0 seconds at UTC+2 gives 25569 + 7200/86400 ≈ 25569.083.
  const int64_t offset = localtime_r(&s, &local) ? int64_t(local.tm_gmtoff) : 0;
  // 25569 days lie between 1899-12-30 and 1970-01-01.
  return 25569.0 + double(unixSeconds + offset) / 86400.0;
}

QString AttributeText(DWORD fileAttributes) {
  // Letters are appended in the fixed order H, R, D, L, C, so a hidden read-only folder reads
  // "HRD"; no matching flag gives an empty string.
  QString s;
  if (fileAttributes & FILE_ATTRIBUTE_HIDDEN) s += QLatin1Char('H');
  if (fileAttributes & FILE_ATTRIBUTE_READONLY) s += QLatin1Char('R');
  if (fileAttributes & FILE_ATTRIBUTE_DIRECTORY) s += QLatin1Char('D');
  if (fileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) s += QLatin1Char('L');
  if (fileAttributes & FILE_ATTRIBUTE_COMPRESSED) s += QLatin1Char('C');
  return s;
}

int64_t FileTimeToUnixSeconds(const FILETIME& ft) {
  const int64_t t = int64_t((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  // Example of the rounding below: d = -1 (one tick before 1970) gives -((1 + 9999999) / 10000000)
  // = -1 second, where plain division would give 0.
  const int64_t d = t - kUnixEpochInFileTime;
  // Floor, so that times before 1970 do not round toward it.
  return d >= 0 ? d / 10000000LL : -((-d + 9999999LL) / 10000000LL);
}

// A folder always gets the inode/directory comment without touching the path; otherwise
// MatchDefault reads the file's content unless nameOnly is set or the mount may hang, and then
// only the name decides.
QString FileTypeName(const QString& path, bool folder, bool nameOnly) {
  if (folder) return TypeComment(MimeDatabase().mimeTypeForName(QStringLiteral("inode/directory")));
  // The window does not read a file's first bytes where the file system may hang.
  if (!nameOnly && ShellMounts::MayHang(TextToPathBytes(path))) nameOnly = true;
  if (nameOnly)
    return TypeComment(MimeDatabase().mimeTypeForFile(QFileInfo(path).fileName(), QMimeDatabase::MatchExtension));
  return TypeComment(MimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchDefault));
}

QString FileTypeNameAs(const QString& path, const QString& name, bool folder) {
  if (folder) return TypeComment(MimeDatabase().mimeTypeForName(QStringLiteral("inode/directory")));
  // The QFile is passed unopened; the database reads the content from it itself while `name` gives
  // the type by name.
  QFile file(path);
  return TypeComment(MimeDatabase().mimeTypeForFileNameAndData(name, &file));
}

// vtNone and any other type give an empty string, so a column with nothing to show renders blank.
QString ValueText(const TColumnValue& v) {
  switch (v.Type) {
    case TColumnValue::vtText: return v.Text;
    case TColumnValue::vtSize: return SizeText(v.Size);
    case TColumnValue::vtDate: return DateText(v.UnixSeconds);
    default: return QString();
  }
}

HRESULT ValueToVariant(const TColumnValue& v, VARIANT* out) {
  // VariantInit comes first so that out is VT_EMPTY on every failing path, including E_OUTOFMEMORY
  // and the E_FAIL of vtNone.
  VariantInit(out);
  switch (v.Type) {
    case TColumnValue::vtText:
      // The BSTR is copied from the UTF-16 data with its exact length, so embedded zero characters
      // survive.
      out->bstrVal = SysAllocStringLen(reinterpret_cast<LPCWSTR>(v.Text.utf16()), UINT(v.Text.size()));
      if (!out->bstrVal) return E_OUTOFMEMORY;
      out->vt = VT_BSTR;
      return S_OK;
    case TColumnValue::vtSize:
      out->vt = VT_UI8;
      out->ullVal = v.Size;
      return S_OK;
    case TColumnValue::vtDate:
      out->vt = VT_DATE;
      out->date = VariantDate(v.UnixSeconds);
      return S_OK;
    default: return E_FAIL;
  }
}

// Only size, the three dates and the attributes come from the record; any other kind answers an
// empty value. A folder's size is empty instead of the record's size, and the 64-bit size is
// assembled from its two 32-bit halves.
TColumnValue FindDataValue(TColumnKind kind, const WIN32_FIND_DATAW& fd) {
  switch (kind) {
    case ckSize:
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return {};
      return TColumnValue::FromSize((uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
    case ckModified: return TColumnValue::FromDate(FileTimeToUnixSeconds(fd.ftLastWriteTime));
    case ckCreated: return TColumnValue::FromDate(FileTimeToUnixSeconds(fd.ftCreationTime));
    case ckAccessed: return TColumnValue::FromDate(FileTimeToUnixSeconds(fd.ftLastAccessTime));
    case ckAttributes: return TColumnValue::FromText(AttributeText(fd.dwFileAttributes));
    default: return {};
  }
}

}  // namespace ShellColumns
