#!/bin/bash
# tools/nfs_test.sh [N]: nodes of one host on two machines over one NFSv4 host tree.
#
# Boots three User-Mode Linux kernels on a private virtual switch with no route out: an
# NFSv4 server that exports a fresh `make_node --multi-line` tree (nodes 1 and 2), and two
# client machines that mount it. Node 1's door runs on one client and node 2's on the
# other, N calls each at the same time (default 20); then both append 500 lines to one file
# at once; then one client holds host files open in every sharing mode of the table in
# tools/nfs_rig.py while the other opens them, and runs the door against a record the
# other machine holds. It checks every call (exit 0, the record written back, no user-does
# file left, USERON.BBS intact), every log line whole, every appended line whole, and the
# sharing table against the same table on this one machine; the table once more with the
# server's delegations off. Exits 0 only when all of it held.
#
# Needs root (it installs user-mode-linux, uml-utilities, kmod and nfs-kernel-server when
# missing) and a build in build/ (ZURO_BUILD=DIR for another); a few minutes for N=20,
# about twenty for N=200. The clients mount NFS 4.2 (ZURO_NFS_VERS=4.0 or 4.1 for another;
# ZURO_NFS_OPTIONS=,noac adds to the clients' mount options).
# Not part of tools/test.sh.
set -euo pipefail

if [ "${1:-}" = "--machine" ]; then
  # ---- inside a UML machine: this script is its init --------------------------------
  # Whatever fails here must not end the machine's init, which would stop its kernel.
  set +euo pipefail
  export PATH=/usr/sbin:/usr/bin:/sbin:/bin
  mount -t proc proc /proc
  mount -t sysfs sysfs /sys
  mkdir -p /dev/pts && mount -t devpts devpts /dev/pts
  # Not /tmp: the rig's folder with the module directory lies there on the host.
  for d in /run /var/lib/nfs /var/tmp; do mount -t tmpfs tmpfs "$d"; done
  ip link set lo up
  ip addr add "$NET.$ADDR/24" dev eth0
  ip link set eth0 up
  mount -t hostfs -o "$RESULTS" none /media
  say() { echo "[$ROLE] $*"; echo "[$ROLE] $*" >>"/media/$ROLE.out"; }
  if [ "$ROLE" = server ]; then
    modprobe -d "$MODS" nfsd
    mount -t nfsd nfsd /proc/fs/nfsd
    mkdir -p /var/lib/nfs/rpc_pipefs /var/lib/nfs/v4recovery
    mount -t rpc_pipefs sunrpc /var/lib/nfs/rpc_pipefs
    mkdir -p /var/tmp/bbs
    "$BUILD/make_node" /var/tmp/bbs --multi-line --lines 2 --door-program "$BUILD/gotmail" \
      >/dev/null
    "$BUILD/make_node" /var/tmp/bbs --multi-line --node 2 --lines 2 --name "Jane Doe" \
      >/dev/null
    # A file of its own for every row of the sharing table and a node of its own for every
    # run of the door against the other machine's opens: one no client has written yet,
    # so the server hands out read delegations for it.
    for i in $(seq 0 31); do printf 'the table of sharing modes\r\n' >"/var/tmp/bbs/TABLE$i.DAT"; done
    for i in $(seq 0 7); do
      cp -r /var/tmp/bbs/NODE2 "/var/tmp/bbs/DOOR$i"
      # Stamped as never written back, so a write-back shows.
      printf '\005--:--' | dd of="/var/tmp/bbs/DOOR$i/EXITINFO.BBS" bs=1 seek=1307 \
        conv=notrunc status=none
    done
    [ "$DELEGATIONS" = off ] && sysctl -q fs.leases-enable=0
    rpcbind -w
    touch /var/lib/nfs/etab /var/lib/nfs/rmtab
    exportfs -o rw,sync,no_root_squash,no_subtree_check,fsid=0 "$NET.0/24:/var/tmp/bbs"
    rpc.mountd -N 3
    echo 15 >/proc/fs/nfsd/nfsv4leasetime
    echo 15 >/proc/fs/nfsd/nfsv4gracetime
    rpc.nfsd -N 3 8
    say "serving, delegations $DELEGATIONS"
    touch /media/server.ready
    while :; do sleep 60; done
  fi
  modprobe -d "$MODS" nfsv4
  echo "zuro-rig-$ROLE" >/sys/module/nfs/parameters/nfs4_unique_id
  mkdir -p /var/tmp/bbs
  for _ in $(seq 60); do
    mount -t nfs4 -o "vers=$VERS,proto=tcp,hard$OPTIONS" "$NET.1:/" /var/tmp/bbs 2>/dev/null &&
      break
    sleep 1
  done
  if mountpoint -q /var/tmp/bbs; then
    say "mounted: $(grep /var/tmp/bbs /proc/mounts)"
    /usr/bin/python3 "$SOURCE/tools/nfs_rig.py" machine --role "$ROLE" --tree /var/tmp/bbs \
      --calls "$CALLS" --phases "$PHASES" --peer "$NET.2" --build "$BUILD" \
      --out "/media/$ROLE.json" >>"/media/$ROLE.out" 2>&1 || say "the job failed: $?"
    umount /var/tmp/bbs || umount -l /var/tmp/bbs
  else
    say "could not mount $NET.1:/"
  fi
  touch "/media/$ROLE.done"
  sync
  poweroff -f
  exit 0
fi

# ---- on the host: the rig -------------------------------------------------------------
N=${1:-20}
vers=${ZURO_NFS_VERS:-4.2}
options=${ZURO_NFS_OPTIONS:-}
case "$N" in '' | *[!0-9]*) echo "usage: $0 [N]" >&2; exit 2 ;; esac
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${ZURO_BUILD:-$here/build}" && pwd)

need=()
for p in user-mode-linux uml-utilities kmod nfs-kernel-server; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y "${need[@]}"
fi
# The services the package would start on this machine are the UML machines' business.
if [ -f "$build/CMakeCache.txt" ]; then
  cmake --build "$build" -j8 --target gotmail make_node share_probe >/dev/null
fi

work=$(mktemp -d /tmp/zuro-nfs-XXXXXX)
kernel_version=$(ls /usr/lib/uml/modules | head -1)
mkdir -p "$work/mods/lib"
ln -s /usr/lib/uml/modules "$work/mods/lib/modules"
net=192.168.231
pids=()
cleanup() {
  for name in server a b; do
    [ -S "$work/uml/$name/mconsole" ] && uml_mconsole "$work/uml/$name/mconsole" halt \
      >/dev/null 2>&1 || true
  done
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

boot() {  # NAME ADDR RESULTS VAR=value...
  local name=$1 addr=$2 results=$3
  shift 3
  mkdir -p "$work/uml"
  linux.uml umid="$name" uml_dir="$work/uml" mem=384M root=/dev/root rootfstype=hostfs \
    rootflags=/ ro init="$here/tools/nfs_test.sh" con=null con0=fd:0,fd:1 \
    eth0=daemon,fe:fd:00:00:00:0"$addr",unix,"$work/switch.sock" \
    ROLE="$name" ADDR="$addr" NET="$net" RESULTS="$results" MODS="$work/mods" \
    BUILD="$build" SOURCE="$here" VERS="$vers" OPTIONS="$options" "$@" -- --machine \
    </dev/null >"$results/$name.console" 2>&1 &
  pids+=($!)
}

round() {  # DELEGATIONS PHASES CALLS
  local delegations=$1 phases=$2 calls=$3 results="$work/deleg-$1"
  mkdir -p "$results"
  uml_switch -unix "$work/switch.sock" </dev/null >"$results/switch.log" 2>&1 &
  local switch=$!
  pids+=($switch)
  sleep 0.5
  boot server 1 "$results" DELEGATIONS="$delegations"
  for _ in $(seq 120); do [ -e "$results/server.ready" ] && break; sleep 0.5; done
  [ -e "$results/server.ready" ] || { echo "the server did not start: $results" >&2; return 1; }
  boot a 2 "$results" CALLS="$calls" PHASES="$phases"
  boot b 3 "$results" CALLS="$calls" PHASES="$phases"
  local limit=$((600 + calls * 20))
  for _ in $(seq "$limit"); do
    [ -e "$results/a.done" ] && [ -e "$results/b.done" ] && break
    sleep 1
  done
  uml_mconsole "$work/uml/server/mconsole" halt >/dev/null 2>&1 || true
  sleep 1
  kill "$switch" 2>/dev/null || true
  [ -e "$results/a.done" ] && [ -e "$results/b.done" ] ||
    { echo "the clients did not finish: $results" >&2; return 1; }
}

echo "NFS $vers rig in $work (UML $kernel_version): $N calls on each of two machines"
started=$(date +%s)
/usr/bin/python3 "$here/tools/nfs_rig.py" one-machine --build "$build" \
  --out "$work/one-machine.json"
round on calls,race,table,door "$N"
round off race,table,door 0
/usr/bin/python3 "$here/tools/nfs_rig.py" check --calls "$N" \
  --one-machine "$work/one-machine.json" --round on="$work/deleg-on" \
  --round off="$work/deleg-off"
status=$?
echo "took $(( $(date +%s) - started )) s; everything is in $work"
exit $status
