'use strict';
// Prepares the journeys' Wine prefix once before the journeys run (run.sh).
require('./journey').preparePrefix().catch((error) => {
  console.error(error);
  process.exit(1);
});
