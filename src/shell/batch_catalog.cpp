// The catalogue of a batch run as JSON or CSV, UTF-8.
#include "shell/batch_catalog.hpp"

#include <cstdio>
#include <sstream>

#include "platform/runtime/version.hpp"
#include "platform/text/cp437.hpp"

namespace lablet {
namespace {

std::string JsonText(std::string_view cp437) {
  const std::string utf8 = Cp437ToUtf8(cp437);
  std::string out = "\"";
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

std::string CsvText(std::string_view cp437) {
  const std::string utf8 = Cp437ToUtf8(cp437);
  if (utf8.find_first_of(",\"\r\n") == std::string::npos) return utf8;
  std::string out = "\"";
  for (char c : utf8) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// DOS packed date and time as ISO 8601 local time.
std::string DosTimeText(uint32_t packed) {
  const unsigned date = packed >> 16, time = packed & 0xFFFF;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02u", 1980 + (date >> 9),
                (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2);
  return buf;
}

}  // namespace

std::string CatalogJson(const std::vector<CatalogDisk>& disks) {
  std::ostringstream out;
  out << "{\n  \"program\": " << JsonText(std::string(ProgramName) + " " + ProgramVersion)
      << ",\n  \"disks\": [";
  for (size_t d = 0; d < disks.size(); ++d) {
    const CatalogDisk& disk = disks[d];
    out << (d ? "," : "") << "\n    {\"source\": " << JsonText(disk.Source);
    if (!disk.Ok) {
      out << ", \"error\": " << JsonText(disk.Error) << "}";
      continue;
    }
    out << ", \"volume_id\": " << JsonText(disk.VolumeId) << ", \"size_bytes\": " << disk.SizeBytes
        << ", \"free_bytes\": " << disk.FreeBytes << ", \"label\": " << JsonText(disk.LabelFile)
        << ",\n     \"entries\": [";
    for (size_t i = 0; i < disk.Entries.size(); ++i) {
      const CatalogEntry& e = disk.Entries[i];
      out << (i ? "," : "") << "\n       {\"name\": " << JsonText(e.Name)
          << ", \"directory\": " << JsonText(e.Directory) << ", \"size_bytes\": " << e.SizeBytes
          << ", \"date\": \"" << DosTimeText(e.Time) << "\", \"attributes\": " << e.Attr << "}";
    }
    out << (disk.Entries.empty() ? "]}" : "\n     ]}");
  }
  out << (disks.empty() ? "]\n}\n" : "\n  ]\n}\n");
  return out.str();
}

std::string CatalogCsv(const std::vector<CatalogDisk>& disks) {
  std::ostringstream out;
  out << "source,volume_id,disk_size_bytes,disk_free_bytes,name,directory,size_bytes,date,attributes\n";
  for (const CatalogDisk& disk : disks) {
    if (!disk.Ok) continue;
    const std::string head = CsvText(disk.Source) + "," + CsvText(disk.VolumeId) + "," +
                             std::to_string(disk.SizeBytes) + "," + std::to_string(disk.FreeBytes);
    if (disk.Entries.empty()) out << head << ",,,,,\n";
    for (const CatalogEntry& e : disk.Entries) {
      out << head << "," << CsvText(e.Name) << "," << CsvText(e.Directory) << "," << e.SizeBytes
          << "," << DosTimeText(e.Time) << "," << e.Attr << "\n";
    }
  }
  return out.str();
}

}  // namespace lablet
