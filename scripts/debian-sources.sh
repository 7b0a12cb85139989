# Debian's source packages of the libraries that the cross builds link
# (zlib, libpng, libjpeg-turbo, FreeType, SDL2), fetched through an apt setup
# of our own. Sourced by scripts/windows-deps and scripts/web-deps, each with
# its own cache; the caller defines say and die (its messages) and sets
# `program` (its name) and `root` (the clone) first.
#
#   debian_cache FOLDER VARIABLE
#                             makes the cache folder, refuses one inside the
#                             clone (VARIABLE names the setting that moves
#                             it), takes its lock (one run at a time: a
#                             second one waits, then finds the build done)
#                             and sets `cache` to its real path
#   debian_sources_open REFRESH
#                             the deb-src setup in $cache/apt, the indexes
#                             read anew when REFRESH is 1, the setup changed
#                             or the last reading is more than a day old
#   debian_sources_fetch      the newest version of each library's source
#                             package that can be had, into $cache/sources:
#                             sets version_of, newest_of and dsc_of
#   debian_sources_unpack BUILD
#                             each package checked and unpacked with
#                             Debian's patches into BUILD/<library>-src
#   debian_summary LIBRARY STATE
#                             the summary line of a library
#
# The libraries in the order they are built (each needs those before it),
# and Debian's source package of each.
libs=(zlib libpng libjpeg-turbo freetype sdl2)
declare -A source_of=([zlib]=zlib [libpng]=libpng1.6 [libjpeg-turbo]=libjpeg-turbo
                      [freetype]=freetype [sdl2]=libsdl2)
declare -A version_of newest_of dsc_of

debian_cache() { # folder, the variable that sets it
  mkdir -p "$1"
  cache="$(cd "$1" && pwd -P)"
  case "$cache/" in
    "$(cd "$root" && pwd -P)/"*) die "the cache $cache is inside the clone; set $2 elsewhere" ;;
  esac
  exec 9>"$cache/.lock"
  flock 9
}

# Every enabled stanza whose Types has "deb" becomes a "deb-src" stanza with
# the same URIs, Suites, Components and Signed-By (a key file, or a key block
# written inline on continuation lines).
debian_derive_sources() { # apt's deb822 sources file
  awk '
    function flush(   i) {
      if (types ~ /(^|[ \t])deb([ \t]|$)/ && tolower(enabled) != "no" && n > 0) {
        print "Types: deb-src"
        for (i = 1; i <= n; i++) print kept[i]
        print ""
      }
      types = ""; enabled = ""; n = 0; field = ""
    }
    /^#/ { next }
    /^[ \t]*$/ { flush(); next }
    /^[ \t]/ { if (field != "") kept[n] = kept[n] "\n" $0; next }
    {
      name = $0; sub(/:.*/, "", name); value = $0; sub(/^[^:]*:[ \t]*/, "", value)
      field = ""
      if (name == "Types") types = value
      else if (name == "Enabled") enabled = value
      else if (name == "URIs" || name == "Suites" || name == "Components" || name == "Signed-By") {
        kept[++n] = $0; field = name
      }
    }
    END { flush() }
  ' "$1"
}

debian_sources_open() { # refresh (0 or 1)
  local refresh="$1"
  apt_dir="$cache/apt"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  local system_sources="${DRIFTELLE_APT_SOURCES:-/etc/apt/sources.list.d/debian.sources}"
  [ -r "$system_sources" ] || die "cannot read $system_sources (apt's deb822 sources file)"
  local derived
  derived="$(debian_derive_sources "$system_sources")"
  [ -n "$derived" ] || die "no enabled deb entries in $system_sources"

  # The system's own Post-Invoke hooks (PackageKit, AppStream, the image's
  # cache cleaning) are for its own lists: they do not run for ours.
  cat > "$apt_dir/apt.conf" <<EOF
Dir::Etc::SourceList "$apt_dir/deb-src.sources";
Dir::Etc::SourceParts "$apt_dir/sources.list.d";
Dir::State::Lists "$apt_dir/lists";
Dir::Cache "$apt_dir/cache";
#clear APT::Update::Pre-Invoke;
#clear APT::Update::Post-Invoke;
#clear APT::Update::Post-Invoke-Success;
EOF
  apt_opts=(-c "$apt_dir/apt.conf" -o APT::Sandbox::User="$(id -un)")

  if [ ! -f "$apt_dir/deb-src.sources" ] || [ "$(cat "$apt_dir/deb-src.sources")" != "$derived" ]; then
    printf '%s\n' "$derived" > "$apt_dir/deb-src.sources"
    refresh=1
  fi
  stamp_lists="$apt_dir/lists/.updated"
  if [ "$refresh" -eq 0 ] && { [ ! -f "$stamp_lists" ] || [ -n "$(find "$stamp_lists" -mmin +1440)" ]; }; then
    refresh=1
  fi
  [ "$refresh" -eq 1 ] || return 0
  say "Reading Debian's source indexes ($system_sources, as deb-src)"
  # apt checks each InRelease file's signature against the key named by
  # Signed-By (Debian's archive keyring); the Sources indexes are checked
  # against the hashes it signs, and every file of a source package against
  # the hashes of its index. Nothing unauthenticated is ever allowed here
  # (a Trusted: field of the system's entries is not carried over).
  if apt-get "${apt_opts[@]}" -qq update >"$apt_dir/update.log" 2>&1 \
      && ! grep -q '^[WE]:' "$apt_dir/update.log"; then
    touch "$stamp_lists"
  elif [ -f "$stamp_lists" ]; then
    say "$program: could not read the indexes anew; using the last ones:"
    sed 's/^/  /' "$apt_dir/update.log" >&2
  else
    cat "$apt_dir/update.log" >&2
    die "apt-get update failed for $apt_dir/deb-src.sources"
  fi
}

# The versions of a source package in the indexes, newest first.
debian_versions_of() { # source package
  local all=() sorted=() i best
  mapfile -t all < <(awk -v s="$1" '$1 == s {print $2}' <<<"$debian_index_versions")
  while [ ${#all[@]} -gt 0 ]; do
    best=0
    for i in "${!all[@]}"; do
      dpkg --compare-versions "${all[$i]}" gt "${all[$best]}" && best=$i
    done
    sorted+=("${all[$best]}")
    all=("${all[@]:0:$best}" "${all[@]:$((best + 1))}")
  done
  [ ${#sorted[@]} -eq 0 ] || printf '%s\n' "${sorted[@]}"
}

# The newest version of each source package that can be had: one already
# downloaded, else one apt-get source fetches now. A mirror may list a
# version in its index yet lack its files (a security update, for a while):
# such a version is tried again only once the indexes have been read anew.
# No --allow-unauthenticated: apt refuses any file whose hash does not match
# the signed indexes (see the update above).
debian_sources_fetch() {
  debian_index_versions="$(apt-cache "${apt_opts[@]}" showsrc --only-source "${source_of[@]}" 2>/dev/null \
    | awk '/^Package: /{p=$2} /^Version: /{print p, $2}' | sort -u)"
  sources="$cache/sources"
  mkdir -p "$sources"
  local lib src version dsc candidates
  for lib in "${libs[@]}"; do
    src="${source_of[$lib]}"
    mapfile -t candidates < <(debian_versions_of "$src")
    [ ${#candidates[@]} -gt 0 ] || die "no source package $src in the indexes of $apt_dir/deb-src.sources"
    newest_of[$lib]="${candidates[0]}"
    for version in "${candidates[@]}"; do
      dsc="${src}_${version#*:}.dsc"
      [ -f "$sources/$dsc.ok" ] && break
      if [ -f "$sources/$dsc.missing" ] && [ "$sources/$dsc.missing" -nt "$stamp_lists" ]; then
        continue
      fi
      say "Downloading $src $version"
      if (cd "$sources" && apt-get "${apt_opts[@]}" -q source --download-only "$src=$version") \
          >"$sources/$src.log" 2>&1; then
        rm -f "$sources/$dsc.missing"
        touch "$sources/$dsc.ok"
        break
      fi
      grep '^E:' "$sources/$src.log" | sed 's/^/  /' >&2 || true
      touch "$sources/$dsc.missing"
    done
    [ -f "$sources/$dsc.ok" ] || die "could not download any version of $src (see $sources/$src.log)"
    version_of[$lib]="$version"
    dsc_of[$lib]="$dsc"
  done
}

debian_summary() { # lib, state
  local note=""
  [ "${version_of[$1]}" = "${newest_of[$1]}" ] \
    || note=" (${newest_of[$1]} is listed but could not be fetched)"
  say "$(printf '%-14s %-26s %s%s' "$1" "${version_of[$1]}" "$2" "$note")"
}

debian_sources_unpack() { # build folder
  local lib
  for lib in "${libs[@]}"; do
    # A second check besides apt's: the .dsc must carry a good signature of
    # its Debian uploader (debian-keyring), and every file must match the
    # checksums it gives. Then Debian's patches are applied, as for the
    # libraries the Linux build links.
    dpkg-source --require-valid-signature --no-copy -x "$sources/${dsc_of[$lib]}" "$1/$lib-src" \
      >"$1/$lib-unpack.log" 2>&1 \
      || { cat "$1/$lib-unpack.log" >&2; die "could not unpack ${dsc_of[$lib]}"; }
  done
}
