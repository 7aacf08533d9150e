// HRESULT and the error numbers the system returns and compares, with their documented values, and the
// COM error exception that the system raises where memory runs out or an index is out of range.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

using HRESULT = int32_t;
using DWORD = uint32_t;

// Only the sign counts, so S_FALSE and the other positive codes pass as success; a caller that
// must tell S_OK from S_FALSE has to compare the value itself.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Takes the bits as unsigned because a failure code does not fit a positive int32_t. The cast
// keeps the bits: 0x80004005 becomes -2147467259, which is what lets FAILED test the sign.
constexpr HRESULT MakeHResult(uint32_t value) { return static_cast<HRESULT>(value); }

constexpr HRESULT S_OK = 0;
// A success code, not a boolean: S_OK is 0 and S_FALSE is 1, so testing an HRESULT as a truth
// value turns the two round.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001);
constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002);
constexpr HRESULT E_POINTER = MakeHResult(0x80004003);
constexpr HRESULT E_ABORT = MakeHResult(0x80004004);
constexpr HRESULT E_FAIL = MakeHResult(0x80004005);
constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFF);
// This code and the three below carry a Win32 number in their low word, so they equal what
// HRESULT_FROM_WIN32 gives for 5, 6, 14 and 87.
constexpr HRESULT E_ACCESSDENIED = MakeHResult(0x80070005);
constexpr HRESULT E_HANDLE = MakeHResult(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000E);
constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057);

constexpr HRESULT OLE_E_BLANK = MakeHResult(0x80040007);
constexpr HRESULT OLE_E_CANT_BINDTOSOURCE = MakeHResult(0x8004000A);
constexpr HRESULT OLE_E_STATIC = MakeHResult(0x8004000B);
constexpr HRESULT OLE_E_PROMPTSAVECANCELLED = MakeHResult(0x8004000C);
constexpr HRESULT OLE_E_INVALIDRECT = MakeHResult(0x8004000D);
constexpr HRESULT OLE_E_WRONGCOMPOBJ = MakeHResult(0x8004000E);
constexpr HRESULT OLE_E_INVALIDHWND = MakeHResult(0x8004000F);
constexpr HRESULT OLE_E_NOCONNECTION = MakeHResult(0x80040004);
// The top bit is clear, so unlike its neighbours this one passes SUCCEEDED.
constexpr HRESULT OLE_S_USEREG = MakeHResult(0x00040000);
constexpr HRESULT DV_E_FORMATETC = MakeHResult(0x80040064);
constexpr HRESULT DV_E_TYMED = MakeHResult(0x80040069);
constexpr HRESULT DV_E_CLIPFORMAT = MakeHResult(0x8004006A);
constexpr HRESULT DV_E_DVASPECT = MakeHResult(0x8004006B);
constexpr HRESULT DV_E_LINDEX = MakeHResult(0x80040068);
// A success code among failures; a caller that tests only FAILED does not notice it.
constexpr HRESULT DATA_S_SAMEFORMATETC = MakeHResult(0x00040130);
constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = MakeHResult(0x80040003);
// The three DRAGDROP_S codes are successes as well, so SUCCEEDED cannot tell a drop from a cancel;
// compare the value.
constexpr HRESULT DRAGDROP_S_DROP = MakeHResult(0x00040100);
constexpr HRESULT DRAGDROP_S_CANCEL = MakeHResult(0x00040101);
constexpr HRESULT DRAGDROP_S_USEDEFAULTCURSORS = MakeHResult(0x00040102);
constexpr HRESULT DRAGDROP_E_NOTREGISTERED = MakeHResult(0x80040100);
constexpr HRESULT DRAGDROP_E_ALREADYREGISTERED = MakeHResult(0x80040101);
constexpr HRESULT DRAGDROP_E_INVALIDHWND = MakeHResult(0x80040102);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHResult(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154);
constexpr HRESULT CO_E_CLASSSTRING = MakeHResult(0x800401F3);
constexpr HRESULT CO_E_DLLNOTFOUND = MakeHResult(0x800401F8);
// This value and the next are the same numbers as CONNECT_E_NOCONNECTION and CONNECT_E_ADVISELIMIT
// below. Which one is meant depends on the call that returned it, and one switch cannot have a
// case for both.
constexpr HRESULT SELFREG_E_TYPELIB = MakeHResult(0x80040200);
constexpr HRESULT SELFREG_E_CLASS = MakeHResult(0x80040201);
constexpr HRESULT CONNECT_E_NOCONNECTION = MakeHResult(0x80040200);
constexpr HRESULT CONNECT_E_ADVISELIMIT = MakeHResult(0x80040201);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = MakeHResult(0x80040202);

// Storage errors have 0x8003 as their high word, so a low word shared with a Win32 number does not
// make them equal: STG_E_INVALIDHANDLE is 0x80030006, while
// HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE) is 0x80070006.
constexpr HRESULT STG_E_INVALIDFUNCTION = MakeHResult(0x80030001);
constexpr HRESULT STG_E_INVALIDHANDLE = MakeHResult(0x80030006);
constexpr HRESULT STG_E_INVALIDPOINTER = MakeHResult(0x80030009);
constexpr HRESULT STG_E_SEEKERROR = MakeHResult(0x80030019);
constexpr HRESULT STG_E_WRITEFAULT = MakeHResult(0x8003001D);
constexpr HRESULT STG_E_READFAULT = MakeHResult(0x8003001E);
constexpr HRESULT STG_E_MEDIUMFULL = MakeHResult(0x80030070);

constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHResult(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHResult(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHResult(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHResult(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHResult(0x80020006);
constexpr HRESULT DISP_E_NONAMEDARGS = MakeHResult(0x80020007);
constexpr HRESULT DISP_E_BADVARTYPE = MakeHResult(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = MakeHResult(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = MakeHResult(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = MakeHResult(0x8002000B);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = MakeHResult(0x8002000F);
constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHResult(0x8002000E);
// The type library codes share the high word 0x8002 with the DISP_E codes; their low words lie
// above 0x8000, which keeps the two groups apart.
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = MakeHResult(0x8002802B);
constexpr HRESULT TYPE_E_LIBNOTREGISTERED = MakeHResult(0x8002801D);

// Win32 error numbers the system tests or returns.
constexpr DWORD ERROR_SUCCESS = 0;
// These are plain positive numbers, not HRESULTs: FAILED(ERROR_ACCESS_DENIED) converts 5 and
// answers false. Pass them through HRESULT_FROM_WIN32 before returning them as an HRESULT.
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_DATA = 13;
// Only this one of the two memory errors converts to E_OUTOFMEMORY; ERROR_NOT_ENOUGH_MEMORY
// becomes 0x80070008, which a comparison with E_OUTOFMEMORY misses.
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_NOT_LOCKED = 158;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD WAIT_TIMEOUT_ERROR = 258;
constexpr DWORD ERROR_NOACCESS = 998;
constexpr DWORD ERROR_NO_ASSOCIATION = 1155;
constexpr DWORD ERROR_CANCELLED = 1223;
// The network numbers fit the low word too, so they convert without loss: 12002 is 0x2EE2 and
// gives 0x80072EE2.
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr DWORD ERROR_INTERNET_FORCE_RETRY = 12032;
constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;

// Zero is handled apart, since the general form would turn success into the failure 0x80070000.
// Only the low 16 bits survive, so the argument must be a raw error number: an HRESULT passed in
// by mistake changes its meaning, as 0x80004005 would come out as 0x80074005.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error) {
    return error == 0 ? S_OK : MakeHResult((error & 0x0000FFFF) | 0x80070000);
}

namespace platform {

// The platform's COM error exception: raised where the system says an operation "raises" an error
// (memory exhausted, an index out of range), and caught at the COM boundary.
class ComError : public std::runtime_error {
public:
    // The code is stored unchecked, so the caller must pass a failure code; a success code would
    // reach the catch handler as a success.
    explicit ComError(HRESULT hr, const std::string& what = "COM error")
        : std::runtime_error(what), hr_(hr) {}
    HRESULT hr() const { return hr_; }

private:
    HRESULT hr_;
};

}  // namespace platform
