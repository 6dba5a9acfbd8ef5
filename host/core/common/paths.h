#pragma once

#include <string>
#include <string_view>

#include "platform/platform_detect.h"

namespace vantle {

// Every path the host hands to the page or stores in a record is in normal form: lexically
// cleaned, "/" as separator. On Windows also an upper-case drive letter and "\" accepted as input
// separator; on POSIX "\" is an ordinary character.

/// Lexical cleaning in the given flavour. Empty stays empty; relative stays relative.
std::string normPathFor(std::string_view path, PathFlavor flavor);
/// The normal form of the platform we run on.
std::string normPath(std::string_view path);

/// Turns a normal-form path into the form the file system takes.
std::string toOSPathFor(std::string_view path, PathFlavor flavor);
std::string toOSPath(std::string_view path);

/// "~" alone becomes home; "~/" (and on Windows "~\") prefixes are replaced by home; "~user" is
/// not expanded. The result is always normalized.
std::string expandTildeFor(std::string_view raw, std::string_view home, PathFlavor flavor);
/// Tilde expansion with the current user's home folder.
std::string expandTildeWin(std::string_view raw);

/// A folder or file named by the user (a command-line argument, a typed path): tilde-expanded,
/// made absolute against the working folder and normalized. Records, titles and the project
/// store all need the absolute path. "" for a blank input or an unknown working folder.
std::string absolutePath(std::string_view raw);

/// Whether two normalized project folders name the same folder: exact on POSIX, with simple
/// Unicode case folding on Windows.
bool sameFolderFor(std::string_view a, std::string_view b, PathFlavor flavor);
bool sameFolder(std::string_view a, std::string_view b);

/// Last element of a normalized root path ("." for the empty path, "/" for the POSIX root; a single
/// backslash for a Windows drive root, as the Windows base-name rule gives).
std::string rootNameFor(std::string_view normRoot, PathFlavor flavor);
std::string rootName(std::string_view normRoot);

/// The user's home folder ($HOME, else the password database); empty when unknown.
std::string homeDir();

/// Whether a path holds a NUL byte. The system would cut it there and use another path, so such
/// paths are refused wherever they come in.
bool hasNulByte(std::string_view path);

/// Joins two path pieces with "/".
std::string joinPath(std::string_view a, std::string_view b);

}  // namespace vantle
