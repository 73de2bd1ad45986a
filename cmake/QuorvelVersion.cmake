# The program's version: the one place it is set, for the project, the programs'
# --version and the package. A build from a checkout adds what `git describe` says.
set(QUORVEL_VERSION 1.0.0)
# The desktop entry's id, and so of the metainfo file and the icons' names' match:
# the reverse-DNS name by which a desktop knows the program.
set(QUORVEL_APP_ID org.quorvel.Quorvel)
# The day of this version, for the metainfo's release and the package's changelog.
set(QUORVEL_RELEASE_DATE 2026-12-25)
