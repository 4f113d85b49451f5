// The publish command as it runs from its built bundle: the package scripts
// were built into the bundle, so a run only reads the project and writes the package.
import { main } from '../src/node/cli';
import { ADAPTERS, RUNTIME } from 'virtual:pelmar-package-scripts';

process.exitCode = await main(
  process.argv.slice(2),
  { out: (l) => console.log(l), err: (l) => console.error(l) },
  {
    runtime: () => RUNTIME,
    adapter: (standard) => ADAPTERS[standard],
  },
);
