/*
 * Maps the shell's message numbers to their English texts by searching a fixed table in order; a
 * number with no entry yields an empty string.
 */
#include "shell/ORVShConsts.h"

#include <utility>

namespace {

// The numbers have gaps (65095 to 65105 are absent), so they are looked up in the table rather
// than used as indexes into it.
constexpr std::pair<int32_t, const char*> kTexts[] = {
    {SORVTimeModified, "Time Modified"},
    {SORVModified, "Modified"},
    {SORVBrowseForFolder, "Browse for Folder"},
    {SORVChooseFolder, "Please choose a Folder"},
    {SORVDeleteFolder, "Delete selected Folder."},
    {SORVCreateFolder, "Create new Folder."},
    {SORVNewFolder, "New Folder"},
    {SORVNotSupported, "Operation not supported in this version of the shell"},
    {SORVInvalidFolder, "Invalid folder"},
    {SORVAbout, "About..."},
    {SORVOk, "Ok"},
    {SORVCancel, "Cancel"},
    {SORVName, "Name"},
    {SORVSize, "Size"},
    {SORVType, "Type"},
    {SORVAttr, "Attr"},
    {SORVCreateDate, "Create Date"},
    {SORVCreateTime, "Create Time"},
    {SORVLastAccessDate, "Last Access Date"},
    {SORVLastAccessTime, "Last Access Time"},
    {SORVDateModified, "Date Modified"},
};

}  // namespace

QString LoadShellText(int32_t Ident) {
  // A linear search; if a number appeared twice, the first entry would win. The texts are ASCII,
  // so decoding them as Latin-1 keeps them as written.
  for (const auto& [id, text] : kTexts)
    if (id == Ident) return QString::fromLatin1(text);
  // Reached for any number outside the table, for example 65100 from the gap.
  return QString();
}
