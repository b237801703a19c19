// TclObj: a reference-counted handle on one Tcl_Obj; TclList builds a Tcl list word by word.
#pragma once

#include <tcl.h>

#include <string>
#include <string_view>
#include <utility>

namespace dedup::window {

/// Holds one reference on a Tcl_Obj: taking a pointer increments its count, the destructor
/// decrements it; a copy shares the object, a move steals the reference.
/// Thread: only the thread that owns the interpreter.
class TclObj {
 public:
  TclObj() = default;
  /// Takes a new reference on `obj` (which may be null).
  explicit TclObj(Tcl_Obj* obj) : obj_(obj) {
    if (obj_ != nullptr) Tcl_IncrRefCount(obj_);
  }
  /// A string object holding exactly these UTF-8 bytes; one word whatever the characters.
  TclObj(std::string_view text) : TclObj(Tcl_NewStringObj(text.data(), to_size(text.size()))) {}
  TclObj(const std::string& text) : TclObj(std::string_view(text)) {}
  TclObj(const char* text) : TclObj(std::string_view(text)) {}

  TclObj(const TclObj& other) : TclObj(other.obj_) {}
  TclObj(TclObj&& other) noexcept : obj_(std::exchange(other.obj_, nullptr)) {}
  TclObj& operator=(TclObj other) noexcept {
    std::swap(obj_, other.obj_);
    return *this;
  }
  ~TclObj() {
    if (obj_ != nullptr) Tcl_DecrRefCount(obj_);
  }

  Tcl_Obj* get() const noexcept { return obj_; }
  explicit operator bool() const noexcept { return obj_ != nullptr; }

  /// The object's string form as standard UTF-8 ("" for a null handle).
  std::string str() const {
    if (obj_ == nullptr) return {};
    int len = 0;
    const char* s = Tcl_GetStringFromObj(obj_, &len);
    std::string_view text(s, static_cast<std::size_t>(len));
    // Tcl 8.6 writes a character beyond U+FFFF as two encoded surrogates (lead byte 0xED) once a
    // string has been through its character form, and U+0000 as C0 80; only such text needs the
    // conversion back to standard UTF-8.
    if (text.find_first_of("\xED\xC0") == std::string_view::npos) return std::string(text);
    return to_standard_utf8(text);
  }

 private:
  // Tcl 8.6 counts lengths in int (Tcl 9: Tcl_Size); the one narrowing lives here.
  static int to_size(std::size_t n) { return static_cast<int>(n); }

  static std::string to_standard_utf8(std::string_view tcl_text) {
    static Tcl_Encoding const utf8 = Tcl_GetEncoding(nullptr, "utf-8");
    Tcl_DString out;
    Tcl_UtfToExternalDString(utf8, tcl_text.data(), to_size(tcl_text.size()), &out);
    std::string result(Tcl_DStringValue(&out), static_cast<std::size_t>(Tcl_DStringLength(&out)));
    Tcl_DStringFree(&out);
    return result;
  }

  Tcl_Obj* obj_ = nullptr;
};

/// Builds a Tcl list; its string form is always a properly quoted list, so a list of words is a
/// safe command for -command options and bind scripts.
class TclList {
 public:
  TclList() : list_(Tcl_NewListObj(0, nullptr)) {}
  TclList(std::initializer_list<TclObj> items) : TclList() {
    for (const auto& item : items) add(item);
  }
  TclList& add(const TclObj& item) {
    Tcl_ListObjAppendElement(nullptr, list_.get(), item.get());
    return *this;
  }
  const TclObj& obj() const noexcept { return list_; }
  operator const TclObj&() const noexcept { return list_; }
  std::string str() const { return list_.str(); }

 private:
  TclObj list_;
};

}  // namespace dedup::window
