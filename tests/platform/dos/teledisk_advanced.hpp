// Turns a TeleDisk image into one with TeleDisk's "advanced" compression, which no tool of ours
// writes (dsktrans writes the plain form only): the 12-byte header stays as it is but for its
// signature "td" and its check, and everything after it becomes one stream of the LZSS and
// adaptive Huffman coding of Okumura's LZHUF (4096-byte window, matches of up to 60 bytes).
// This encoder writes literals only, which every decoder of that coding reads; the codes are
// built bit by bit, so a deep tree is no limit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lablet::testing {

class AdaptiveHuffman {
 public:
  AdaptiveHuffman() {
    for (int i = 0; i < Symbols; ++i) {
      freq_[i] = 1;
      son_[i] = i + Nodes;
      parent_[i + Nodes] = i;
    }
    for (int i = 0, j = Symbols; j <= Root; i += 2, ++j) {
      freq_[j] = freq_[i] + freq_[i + 1];
      son_[j] = i;
      parent_[i] = parent_[i + 1] = j;
    }
    freq_[Nodes] = 0xFFFF;
    parent_[Root] = 0;
  }

  // The bits of a symbol's code, from the root down, and the tree brought up to date.
  std::vector<bool> Encode(int symbol) {
    // A node at an odd place is the second child of its parent: a 1 on the way down.
    std::vector<bool> up;
    int k = parent_[symbol + Nodes];
    do {
      up.push_back((k & 1) != 0);
    } while ((k = parent_[k]) != Root);
    Update(symbol);
    return std::vector<bool>(up.rbegin(), up.rend());
  }

 private:
  static constexpr int Symbols = 256 - 2 + 60;  // literals, then match lengths 3..60
  static constexpr int Nodes = 2 * Symbols - 1;
  static constexpr int Root = Nodes - 1;
  static constexpr unsigned MaxFreq = 0x8000;

  // Halves every count and rebuilds the tree, when the root's count reaches the limit.
  void Rebuild() {
    int j = 0;
    for (int i = 0; i < Nodes; ++i) {
      if (son_[i] >= Nodes) {
        freq_[j] = (freq_[i] + 1) / 2;
        son_[j] = son_[i];
        ++j;
      }
    }
    for (int i = 0, n = Symbols; n < Nodes; i += 2, ++n) {
      const unsigned f = freq_[i] + freq_[i + 1];
      int k = n - 1;
      while (f < freq_[k]) --k;
      ++k;
      for (int m = n; m > k; --m) {
        freq_[m] = freq_[m - 1];
        son_[m] = son_[m - 1];
      }
      freq_[k] = f;
      son_[k] = i;
    }
    for (int i = 0; i < Nodes; ++i) {
      const int k = son_[i];
      if (k >= Nodes) {
        parent_[k] = i;
      } else {
        parent_[k] = parent_[k + 1] = i;
      }
    }
  }

  void Update(int symbol) {
    if (freq_[Root] == MaxFreq) Rebuild();
    int c = parent_[symbol + Nodes];
    do {
      const unsigned k = ++freq_[c];
      int l = c + 1;
      if (k > freq_[l]) {
        while (k > freq_[++l]) {
        }
        --l;
        freq_[c] = freq_[l];
        freq_[l] = k;
        const int i = son_[c];
        parent_[i] = l;
        if (i < Nodes) parent_[i + 1] = l;
        const int j = son_[l];
        son_[l] = i;
        parent_[j] = c;
        if (j < Nodes) parent_[j + 1] = c;
        son_[c] = j;
        c = l;
      }
    } while ((c = parent_[c]) != 0);
  }

  unsigned freq_[Nodes + 1] = {};
  int parent_[Nodes + Symbols] = {};
  int son_[Nodes] = {};
};

inline uint16_t TeleDiskHeaderCrc(const std::string& bytes) {
  uint16_t crc = 0;
  for (size_t i = 0; i < 10; ++i) {
    crc ^= uint16_t(uint8_t(bytes[i]) << 8);
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0xA097) : uint16_t(crc << 1);
  }
  return crc;
}

// A plain TeleDisk image ("TD") in, the same image with advanced compression ("td") out.
inline std::string TeleDiskAdvanced(const std::string& plain) {
  std::string out = plain.substr(0, 12);
  out[0] = 't', out[1] = 'd';
  const uint16_t crc = TeleDiskHeaderCrc(out);
  out[10] = char(crc & 0xFF), out[11] = char(crc >> 8);
  AdaptiveHuffman tree;
  uint8_t byte = 0;
  int filled = 0;
  for (size_t i = 12; i < plain.size(); ++i) {
    for (bool bit : tree.Encode(uint8_t(plain[i]))) {
      byte = uint8_t(byte << 1 | (bit ? 1 : 0));
      if (++filled == 8) {
        out.push_back(char(byte));
        byte = 0, filled = 0;
      }
    }
  }
  if (filled > 0) out.push_back(char(byte << (8 - filled)));
  return out;
}

}  // namespace lablet::testing
