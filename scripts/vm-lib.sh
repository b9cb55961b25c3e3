# Shared by the scripts that boot Debian's kernels in QEMU (test-vm,
# board-image): Debian packages fetched once into $cache with apt-get
# download and unpacked there, never installed; kernel modules with what
# they depend on; the initramfs.

# Debian's package for `what` in architecture `debarch`, fetched once.
fetch() { # debarch package
  set -- "$1" "$2" "$cache/$(echo "$2" | sed 's/:.*//')_"
  if ! ls "$3"*"_$1.deb" >/dev/null 2>&1; then
    (cd "$cache" && apt-get download -q "$2:$1" >/dev/null) ||
      { apt_get update -qq && (cd "$cache" && apt-get download -q "$2:$1" >/dev/null); }
  fi
  ls -t "$3"*"_$1.deb" | head -n 1
}

# The kernel package that Debian's meta package for `flavour` points at.
kernel_package() { # debarch flavour
  dep=$(apt-cache depends "linux-image-$2:$1" 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[^:]*\).*/\1/p' | head -n 1)
  if [ -z "$dep" ]; then
    apt_get update -qq
    dep=$(apt-cache depends "linux-image-$2:$1" | sed -n 's/^ *Depends: \(linux-image-[^:]*\).*/\1/p' | head -n 1)
  fi
  echo "$dep"
}

# Unpacks package `deb` into `dir` once; with patterns, only the members
# that match them (a kernel package is large, the VMs need little of it).
unpack_once() { # deb dir [pattern...]
  local deb=$1 dir=$2
  shift 2
  [ -f "$dir/.unpacked" ] && return 0
  rm -rf "$dir" && mkdir -p "$dir"
  if [ $# -gt 0 ]; then
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$dir" --wildcards "$@"
  else
    dpkg-deb -x "$deb" "$dir"
  fi
  touch "$dir/.unpacked"
}

# A package's files unpacked next to it, once; prints the folder.
unpack() { # deb
  unpack_once "$1" "${1%.deb}"
  echo "${1%.deb}"
}

# Copies module `name` and the modules it depends on, in load order.
add_module() { # moddir name dest
  local f d
  grep -qx "$2" "$3/../../modules" 2>/dev/null && return 0
  [ -f "$3/$2.ko" ] && return 0
  f=$(find "$1" -name "$2.ko" -o -name "$2.ko.xz" -o -name "$2.ko.zst" | head -n 1)
  if [ -z "$f" ]; then
    return 0  # built into this kernel
  fi
  for d in $(strings "$f" | sed -n 's/^depends=//p' | tr ',' ' '); do
    add_module "$1" "$d" "$3"
  done
  case $f in
    *.xz) xz -dc "$f" >"$3/$2.ko" ;;
    *.zst) zstd -qdc "$f" >"$3/$2.ko" ;;
    *) cp "$f" "$3/$2.ko" ;;
  esac
  case $2 in nandsim | mtdram) ;; *) echo "$2" >>"$3/../../modules" ;; esac
}

# The folder `dir` as a gzip'd newc initramfs.
pack_initramfs() { # dir out
  (cd "$1" && find . | cpio -o -H newc --quiet) | gzip -1 >"$2"
}
