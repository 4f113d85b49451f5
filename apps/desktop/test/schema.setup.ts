// The page loads the schema validators on first use; every test here may check against them at once.
import { loadSchemaValidators } from '@dunmarrow/zoz';

await loadSchemaValidators();
