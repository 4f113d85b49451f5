// Loaded before the publish command: prints the process's peak memory at exit.
import { writeSync } from 'node:fs';

process.on('exit', () => writeSync(2, `peak_mb ${process.resourceUsage().maxRSS / 1024}\n`));
