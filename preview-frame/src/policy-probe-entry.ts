// dunmarrow-preview-policy
import { runPolicyProbe } from './policy-probe';

void runPolicyProbe();
