#include "libs/zaradeduda/annex_b.h"

#include <cstring>

namespace zaradeduda {

namespace {

// Finds the next start code (00 00 01) at or after from; returns size when there is none. A zero
// byte in front of it makes it the four-byte form, whose first byte *begin then points at.
size_t FindStartCode(const uint8_t* data, size_t size, size_t from, size_t* begin) {
  for (size_t i = from; i + 3 <= size; ++i) {
    if (data[i + 2] > 1) {
      i += 2;  // no start code can end in the next two positions either
      continue;
    }
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      *begin = (i > from && data[i - 1] == 0) ? i - 1 : i;
      return i;
    }
  }
  *begin = size;
  return size;
}

// Calls visit(unit) for each unit in order until it returns false.
template <typename Visit>
void ForEachNalUnit(const uint8_t* data, size_t size, Visit visit) {
  size_t begin = 0;
  size_t code = FindStartCode(data, size, 0, &begin);
  while (code < size) {
    NalUnit unit;
    unit.begin = begin;
    unit.payload = code + 3;
    size_t nextBegin = size;
    const size_t next = FindStartCode(data, size, unit.payload, &nextBegin);
    unit.end = next < size ? nextBegin : size;
    if (!visit(unit)) return;
    code = next;
    begin = nextBegin;
  }
}

// Returns the payload of a unit without the zero bytes that may pad it before the next unit.
std::string TrimmedPayload(const uint8_t* data, const NalUnit& unit) {
  size_t end = unit.end;
  while (end > unit.payload && data[end - 1] == 0) --end;
  return std::string(reinterpret_cast<const char*>(data) + unit.payload, end - unit.payload);
}

bool IsParameterSetType(Codec codec, int type) {
  if (codec == Codec::kH264) return type == kH264Sps || type == kH264Pps;
  return type == kHevcVps || type == kHevcSps || type == kHevcPps;
}

}  // namespace

std::vector<NalUnit> SplitNalUnits(const uint8_t* data, size_t size) {
  std::vector<NalUnit> units;
  ForEachNalUnit(data, size, [&](const NalUnit& unit) {
    units.push_back(unit);
    return true;
  });
  return units;
}

int NalUnitType(Codec codec, const uint8_t* header, size_t size) {
  if (size == 0) return -1;
  if (codec == Codec::kH264) return header[0] & 0x1F;
  return (header[0] >> 1) & 0x3F;
}

bool IsSliceType(Codec codec, int type) {
  if (codec == Codec::kH264) return type >= 1 && type <= 5;
  return type >= 0 && type <= 31;
}

std::string CollectNalUnits(Codec codec, const uint8_t* data, size_t size, int type) {
  std::string out;
  ForEachNalUnit(data, size, [&](const NalUnit& unit) {
    if (NalUnitType(codec, data + unit.payload, unit.end - unit.payload) == type) {
      out.append(reinterpret_cast<const char*>(data) + unit.begin, unit.end - unit.begin);
    }
    return true;
  });
  return out;
}

std::string DropRepeatedParameterSets(Codec codec, const uint8_t* data, size_t size,
                                      const std::vector<std::string>& known, bool* changed) {
  *changed = false;
  std::vector<std::string> knownPayloads;
  for (const std::string& block : known) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
    ForEachNalUnit(bytes, block.size(), [&](const NalUnit& unit) {
      knownPayloads.push_back(TrimmedPayload(bytes, unit));
      return true;
    });
  }

  // Ranges of the packet to drop; parameter sets only stand in front of the first slice, so the
  // walk ends there and the slice data is never scanned.
  std::vector<NalUnit> dropped;
  ForEachNalUnit(data, size, [&](const NalUnit& unit) {
    const int type = NalUnitType(codec, data + unit.payload, unit.end - unit.payload);
    if (IsSliceType(codec, type)) return false;
    if (IsParameterSetType(codec, type)) {
      const std::string payload = TrimmedPayload(data, unit);
      for (const std::string& candidate : knownPayloads) {
        if (candidate == payload) {
          dropped.push_back(unit);
          break;
        }
      }
    }
    return true;
  });
  if (dropped.empty()) return std::string();

  *changed = true;
  std::string out;
  out.reserve(size);
  size_t at = 0;
  for (const NalUnit& unit : dropped) {
    out.append(reinterpret_cast<const char*>(data) + at, unit.begin - at);
    at = unit.end;
  }
  out.append(reinterpret_cast<const char*>(data) + at, size - at);
  return out;
}

bool TakeParameterSets(Codec codec, const uint8_t* headers, size_t size, size_t limit,
                       ParameterSets* sets, std::string* reason) {
  *sets = ParameterSets();
  if (headers == nullptr || size == 0) {
    *reason = "the encoder gave no stream headers";
    return false;
  }
  if (codec == Codec::kH264) {
    sets->sps = CollectNalUnits(codec, headers, size, kH264Sps);
    sets->pps = CollectNalUnits(codec, headers, size, kH264Pps);
  } else {
    sets->vps = CollectNalUnits(codec, headers, size, kHevcVps);
    sets->sps = CollectNalUnits(codec, headers, size, kHevcSps);
    sets->pps = CollectNalUnits(codec, headers, size, kHevcPps);
  }
  if (sets->sps.empty() || sets->pps.empty() || (codec == Codec::kHevc && sets->vps.empty())) {
    *reason = "the stream headers lack a parameter set (" + std::to_string(size) +
              " bytes, not in byte-stream form?)";
    return false;
  }
  const size_t total = sets->vps.size() + sets->sps.size() + sets->pps.size();
  if (total > limit) {
    *reason = "the parameter sets take " + std::to_string(total) + " bytes, more than the " +
              std::to_string(limit) + " the caller's buffer holds";
    return false;
  }
  return true;
}

}  // namespace zaradeduda
