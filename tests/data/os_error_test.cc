/*
 * Checks the Spanish wording osErrorText gives for errno values: exact text for the size-limit,
 * full-disk and read/write errors, and for the longer list just that the generic fallback is not
 * used.
 */
#include "data/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace ech31 {
namespace {

TEST(OsError, EveryErrorAFileOrADiskGivesIsSaidInSpanish) {
  EXPECT_EQ(osErrorText(EFBIG), "el archivo supera el tamaño máximo permitido");
  EXPECT_EQ(osErrorText(ENOSPC), "no queda espacio en el disco");
  EXPECT_EQ(osErrorText(EDQUOT), "no queda espacio en el disco");
  EXPECT_EQ(osErrorText(EIO), "error de lectura o escritura en el disco");
  for (int err : {EFBIG,   ENOSPC, EDQUOT,       EIO,     EACCES,    EPERM,     EROFS,  ENOENT,
                  ENOTDIR, EISDIR, ENAMETOOLONG, ELOOP,   EEXIST,    ENOTEMPTY, EXDEV,  ENXIO,
                  ENODEV,  EAGAIN, EBUSY,        ETXTBSY, ENOLCK,    EMFILE,    ENFILE, ENOMEM,
                  EPIPE,   ESPIPE, EOVERFLOW,    ESTALE,  ETIMEDOUT, EINVAL,    EINTR,  EBADF}) {
    // The fallback phrase marks an untranslated number, as 12345 shows below.
    EXPECT_EQ(osErrorText(err).find("error del sistema"), std::string::npos) << err;
  }
  EXPECT_EQ(osErrorText(12345), "error del sistema 12345");
}

}  // namespace
}  // namespace ech31
