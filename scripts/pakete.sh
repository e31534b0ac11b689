# Sourced by the setup scripts: installs the Debian packages of the list that
# are missing, with one apt run; quiet when all are there.
#   pakete_installieren WER PAKET...   (WER names the script in its message)
pakete_installieren() {
  local wer=$1
  shift
  local fehlt=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || fehlt+=("$p")
  done
  if ((${#fehlt[@]})); then
    echo "$wer: installing ${fehlt[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${fehlt[@]}" >/dev/null
  fi
}
