#pragma once

// ActionScript 2 byte code for generated test movies, and a movie that
// keeps a shared object.

#include <cstdint>
#include <string>

#include "support/swf_writer.h"

namespace zorva::test {

// ActionScript 2 byte code, written out.
struct Actions {
  std::string code;

  Actions& Op(uint8_t op) {
    code += static_cast<char>(op);
    return *this;
  }
  Actions& Push(const std::string& value) {
    std::string body = std::string(1, '\0') + value + std::string(1, '\0');
    return Long(0x96, body);
  }
  Actions& PushInt(int32_t value) {
    std::string body(1, '\x07');
    PutLe32(body, static_cast<uint32_t>(value));
    return Long(0x96, body);
  }
  Actions& PushUndefined() { return Long(0x96, std::string(1, '\x03')); }
  Actions& Long(uint8_t op, const std::string& body) {
    code += static_cast<char>(op);
    PutLe16(code, static_cast<uint32_t>(body.size()));
    code += body;
    return *this;
  }
  Actions& Branch(uint8_t op, int16_t offset) {
    std::string body;
    PutLe16(body, static_cast<uint16_t>(offset));
    return Long(op, body);
  }
  Actions& GotoAndStop(uint16_t frame) {
    std::string body;
    PutLe16(body, frame);
    return Long(0x81, body).Op(0x07);
  }
  // so.data.visits = value; so.flush();
  Actions& SaveVisits(int32_t value) {
    Push("so").Op(0x1C).Push("data").Op(0x4E).Push("visits").PushInt(value).Op(0x4F);
    return PushInt(0).Push("so").Op(0x1C).Push("flush").Op(0x52).Op(0x17);
  }
};

// var so = SharedObject.getLocal("zorva_visits");
// if (so.data.visits == undefined) { save 1; gotoAndStop(2) }
// else { save 2; gotoAndStop(3) }
// A lesson page (showsWhetherFound false) saves the same way but plays on
// to its last frame and stops there, as a page that ends.
inline std::string SharedObjectMovie(bool showsWhetherFound = true) {
  Actions found;
  found.SaveVisits(2);
  if (showsWhetherFound) found.GotoAndStop(2);
  Actions notFound;
  notFound.SaveVisits(1);
  if (showsWhetherFound) notFound.GotoAndStop(1);
  notFound.Branch(0x99, static_cast<int16_t>(found.code.size()));
  Actions all;
  all.Push("so").Push("zorva_visits").PushInt(1).Push("SharedObject").Op(0x1C);
  all.Push("getLocal").Op(0x52).Op(0x1D);
  all.Push("so").Op(0x1C).Push("data").Op(0x4E).Push("visits").Op(0x4E).PushUndefined();
  all.Op(0x49).Op(0x12);  // Equals2, Not: jump when a value was found
  all.Branch(0x9D, static_cast<int16_t>(notFound.code.size()));
  all.code += notFound.code + found.code;
  all.Op(0x00);
  SwfSpec spec;
  spec.version = 8;
  spec.frames = 3;
  spec.frameRate = 12;
  if (!showsWhetherFound) spec.stopFrames = {2};
  return PlainSwf(spec, SwfTag(12, all.code));
}

}  // namespace zorva::test
