// Start-up registration of the data services: the range selection and the
// grouping of scan sets that reading a data file asks for.
#pragma once

void DataServices_Register();
