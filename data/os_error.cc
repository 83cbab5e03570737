/*
 * Maps an errno value to a Spanish phrase for the user, with one text for codes that mean the same
 * to them. The code comes in as an argument, so the caller should save errno before another call
 * changes it.
 */
#include "data/os_error.h"

#include <cerrno>

namespace ech31 {

std::string osErrorText(int err) {
  switch (err) {
    // Zero means that no cause was recorded, so it gets its own text instead of reading as a
    // success.
    case 0:
      return "error desconocido";
    case ENOSPC:
    case EDQUOT:
      return "no queda espacio en el disco";
    case EFBIG:
      return "el archivo supera el tamaño máximo permitido";
    case EACCES:
    case EPERM:
      return "no hay permiso para usar el archivo o la carpeta";
    case EROFS:
      return "el disco es de solo lectura";
    case ENOENT:
      return "la carpeta o el archivo no existe";
    case ENOTDIR:
      return "una parte de la ruta no es una carpeta";
    case EISDIR:
      return "el nombre es el de una carpeta";
    case ENAMETOOLONG:
      return "el nombre es demasiado largo";
    // Opening with O_NOFOLLOW also fails with ELOOP when the last part is a symbolic link, hence
    // the second half of the text.
    case ELOOP:
      return "la ruta tiene demasiados enlaces simbólicos o termina en uno";
    case EEXIST:
      return "ya existe un archivo con ese nombre";
    case ENOTEMPTY:
      return "la carpeta no está vacía";
    // rename() and link() cannot cross file systems and report it with this code.
    case EXDEV:
      return "el origen y el destino están en discos distintos";
    case EIO:
      return "error de lectura o escritura en el disco";
    case ENXIO:
    case ENODEV:
      return "el dispositivo no existe o no está disponible";
    // On Linux EAGAIN has this same value, so adding a case for it would not compile. A
    // non-blocking flock() gives it when the lock is held elsewhere.
    case EWOULDBLOCK:
      return "el archivo está en uso por otro proceso";
    case EBUSY:
    case ETXTBSY:
      return "el archivo o el dispositivo está ocupado";
    case ENOLCK:
      return "no se pudo bloquear el archivo";
    case EMFILE:
    case ENFILE:
      return "hay demasiados archivos abiertos";
    case ENOMEM:
      return "no queda memoria";
    case EPIPE:
      return "el destino dejó de recibir los datos";
    case ESPIPE:
      return "el archivo no admite esa operación (es una tubería o un dispositivo)";
    case EOVERFLOW:
      return "el archivo es demasiado grande para leerlo";
    case ESTALE:
      return "el archivo de red ya no está disponible";
    case ETIMEDOUT:
      return "se agotó el tiempo de espera";
    case EINVAL:
      return "el archivo o el dispositivo no admite esa operación";
    case EINTR:
      return "la operación fue interrumpida";
    case EBADF:
      return "el archivo no está abierto para esa operación";
    // Codes without a phrase keep their number, so the cause can still be looked up.
    default:
      return "error del sistema " + std::to_string(err);
  }
}

}  // namespace ech31
