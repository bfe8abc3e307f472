// The catalogue of a batch run as JSON or CSV, UTF-8.
#include "shell/batch_catalog.hpp"

#include <cstdio>
#include <sstream>

#include "platform/runtime/version.hpp"
#include "platform/text/cp437.hpp"

namespace lablet {
namespace {

std::string JsonUtf8(std::string_view utf8) {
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

std::string JsonText(std::string_view cp437) { return JsonUtf8(Cp437ToUtf8(cp437)); }

std::string CsvUtf8(std::string_view utf8) {
  if (utf8.find_first_of(",\"\r\n") == std::string::npos) return std::string(utf8);
  std::string out = "\"";
  for (char c : utf8) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string CsvText(std::string_view cp437) { return CsvUtf8(Cp437ToUtf8(cp437)); }

bool RealDate(unsigned year, unsigned month, unsigned day) {
  static constexpr unsigned Days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > Days[month - 1]) return false;
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return month != 2 || day < 29 || leap;
}

// DOS packed date and time as ISO 8601 local time; empty when the bytes name no real moment.
std::string DosTimeText(uint32_t packed) {
  const unsigned date = packed >> 16, time = packed & 0xFFFF;
  const unsigned year = 1980 + (date >> 9), month = (date >> 5) & 15, day = date & 31;
  const unsigned hour = time >> 11, minute = (time >> 5) & 63, second = (time & 31) * 2;
  if (!RealDate(year, month, day) || hour > 23 || minute > 59 || second > 59) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02u", year, month, day, hour, minute, second);
  return buf;
}

std::string JsonDate(uint32_t packed) {
  const std::string text = DosTimeText(packed);
  if (!text.empty()) return "\"date\": \"" + text + "\"";
  return "\"date\": null, \"date_raw\": " + std::to_string(packed);
}

std::string JsonErrors(const CatalogDisk& disk) {
  std::string out = "\"errors\": [";
  for (size_t i = 0; i < disk.Errors.size(); ++i) {
    const CatalogError& e = disk.Errors[i];
    out += (i ? ", " : "") + std::string("{\"directory\": ") + JsonText(e.Directory) +
           ", \"dos_error\": " + std::to_string(e.DosError) + ", \"cause\": " + JsonUtf8(e.Cause) + "}";
  }
  return out + "], \"directories_not_walked\": " + std::to_string(disk.NotWalked);
}

}  // namespace

std::string CatalogJson(const std::vector<CatalogDisk>& disks) {
  std::ostringstream out;
  out << "{\n  \"program\": " << JsonText(std::string(ProgramName) + " " + ProgramVersion)
      << ",\n  \"disks\": [";
  for (size_t d = 0; d < disks.size(); ++d) {
    const CatalogDisk& disk = disks[d];
    out << (d ? "," : "") << "\n    {\"source\": " << JsonUtf8(disk.Source);
    if (!disk.Ok) {
      out << ", \"error\": " << JsonUtf8(disk.Error) << ", " << JsonErrors(disk) << "}";
      continue;
    }
    out << ", \"volume_id\": " << JsonText(disk.VolumeId) << ", \"size_bytes\": " << disk.SizeBytes
        << ", \"free_bytes\": " << disk.FreeBytes << ", \"label\": " << JsonUtf8(disk.LabelFile)
        << ",\n     " << JsonErrors(disk) << ",\n     \"entries\": [";
    for (size_t i = 0; i < disk.Entries.size(); ++i) {
      const CatalogEntry& e = disk.Entries[i];
      out << (i ? "," : "") << "\n       {\"name\": " << JsonText(e.Name)
          << ", \"directory\": " << JsonText(e.Directory) << ", \"size_bytes\": " << e.SizeBytes
          << ", " << JsonDate(e.Time) << ", \"attributes\": " << e.Attr << "}";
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
    const std::string head = CsvUtf8(disk.Source) + "," + CsvText(disk.VolumeId) + "," +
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
