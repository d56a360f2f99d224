# Shared by the Ansible tests (after common.sh): ansible kept offline and inside the test's
# folder, and the collection built and installed from the repository as its README says.

# Offline and self-contained: nothing from the user's configuration, no galaxy server, every
# temporary file in folder $1.
ansible_offline_env() {
    local dir=$1
    export ANSIBLE_CONFIG=$dir/ansible.cfg
    : >"$ANSIBLE_CONFIG"
    export ANSIBLE_HOME=$dir/ansible-home
    export ANSIBLE_LOCAL_TEMP=$dir/ansible-local
    export ANSIBLE_REMOTE_TEMP=$dir/ansible-remote
    export ANSIBLE_COLLECTIONS_PATH=$dir/collections
    export ANSIBLE_GALAXY_CACHE_DIR=$dir/galaxy-cache
    export ANSIBLE_GATHERING=explicit
    export ANSIBLE_HOST_KEY_CHECKING=False
    export ANSIBLE_RETRY_FILES_ENABLED=False
    export ANSIBLE_NOCOLOR=1
    export ANSIBLE_FORCE_COLOR=0
    export ANSIBLE_PIPELINING=True
}

# Builds the collection of the source tree into $1/build and installs the archive into
# $ANSIBLE_COLLECTIONS_PATH without a network. Status 1, with the reason, when either fails.
install_collection() {
    local dir=$1 tarball
    ansible-galaxy collection build "$QAV_SOURCE_DIR/contrib/ansible" --output-path "$dir/build" \
        >"$dir/build.log" 2>&1 || { cat "$dir/build.log" >&2; return 1; }
    # The collection's version follows the program's.
    tarball=$dir/build/qavcfg-fleet-$QAV_VERSION.tar.gz
    [[ -f $tarball ]] || { echo "no $tarball" >&2; return 1; }
    ansible-galaxy collection install --offline "$tarball" -p "$ANSIBLE_COLLECTIONS_PATH" \
        >"$dir/install.log" 2>&1 || { cat "$dir/install.log" >&2; return 1; }
}

# The Python that ansible itself runs on (its programs' first line), which has its libraries:
# the first python3 on PATH may be another one.
ansible_python() {
    sed -n '1s/^#! *//p' "$(command -v ansible-playbook)"
}
