# SPDX-License-Identifier: MIT
# bash completion for zep and unzep: the options, the numbers -j takes, any
# file after -o, and as names the files zep would take: archives (any case
# of .zep) when restoring, testing or listing, other files when compressing.
_zep() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  case $prev in
    -o | --output)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    -j | --jobs)
      mapfile -t COMPREPLY < <(compgen -W "1 2 4 8 $(nproc 2>/dev/null)" -- "$cur")
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "-d -c -o -k -f -t -l -j -q -v -h -V --decompress --uncompress --stdout
      --to-stdout --output --keep --force --test --list --json --jobs --quiet --verbose --help --version" -- "$cur")
    return
  fi
  local reading=0 word
  [[ ${COMP_WORDS[0]##*/} == unzep ]] && reading=1
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case $word in
      --decompress | --uncompress | --test | --list) reading=1 ;;
      --*) ;;
      -*[dtl]*) reading=1 ;;
    esac
  done
  if ((reading)); then
    mapfile -t COMPREPLY < <(compgen -f -X '!*.[zZ][eE][pP]' -- "$cur"; compgen -d -- "$cur")
  else
    mapfile -t COMPREPLY < <(compgen -f -X '*.[zZ][eE][pP]' -- "$cur")
  fi
}
complete -o filenames -F _zep zep unzep
