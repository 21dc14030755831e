# Sourced by the demo scripts: points the suite at the demo installation under
# build/demo, never at the user's own hives.
demo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/demo"
export OLMIRA_MACHINE_HIVE="$demo_root/machine.hive"
export OLMIRA_USER_HIVE="$demo_root/user.hive"
export OLMIRA_SYSTEM_DIR="$demo_root/system"
