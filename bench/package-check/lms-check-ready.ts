// The package check with the schema validators loaded: they load on first use, and the check
// reads the packaged course synchronously.
import { loadSchemaValidators } from '../../packages/zoz/src/index';

await loadSchemaValidators();

export { checkLmsPackage } from '../../packages/publisher/src/check/lms-check';
