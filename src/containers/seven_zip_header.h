#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What a 7z archive's header says about how its members are packed, read without decoding any
// member: the header is a few kilobytes at the end of the file (LZMA-packed itself in most
// archives). A solid archive packs several members into one stream, so a member can only be
// reached by decoding every member before it in that stream.
struct SevenZipPacking {
    int folders = 0;  // packed streams ("folders" in the format's own words)
    int largest_folder = 0;  // most members in one of them
    bool solid() const { return largest_folder > 1; }
};

// nullopt when the file is no 7z archive, its header is damaged, encrypted or packed with a
// coder read here only in its LZMA forms, or the header claims more than can be believed.
std::optional<SevenZipPacking> read_seven_zip_packing(const QString &path);
std::optional<SevenZipPacking> read_seven_zip_packing(const QByteArray &archive);
